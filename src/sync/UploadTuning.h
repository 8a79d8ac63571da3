#pragma once
// How an upload meets the disk and the model on this Mac: local tuning, not
// part of the protocol (the phones never see these), each with why it has its value.

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace tavro::tuning {

// A resumed partial file is re-hashed in pieces this large, so memory stays
// bounded however large the video.
inline constexpr std::size_t kRehashPieceSize = 4 * 1024 * 1024;
// Upload progress is measured at most this often, which bounds the hops to the model.
inline constexpr std::chrono::milliseconds kTickInterval{250};
// Small appends are gathered into writes of this size to save system calls.
inline constexpr std::size_t kUploadWriteBuffer = 1024 * 1024;

// Received bytes are sent on to the disk in steps of this size while the
// upload runs, so the flush before "done" has little left to wait for; past
// the first few MiB (a video) in larger steps, fewer writes for the disk.
inline constexpr std::int64_t kWriteBehindStep = 1024 * 1024;
inline constexpr std::int64_t kWriteBehindCoarseFrom = 8 * 1024 * 1024;
inline constexpr std::int64_t kWriteBehindCoarseStep = 8 * 1024 * 1024;

} // namespace tavro::tuning
