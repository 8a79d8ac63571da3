#pragma once
// Every constant of the wire protocol in one place, each with why it has its value.
// The phones speak exactly these numbers and strings: change none of them alone.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tavro::wire {

// Frame header: the body length as an unsigned 32-bit big-endian integer.
inline constexpr std::size_t kFrameHeaderSize = 4;
// Largest body we accept: an 8 MiB upload payload plus room for the sealed overhead.
inline constexpr std::uint32_t kMaxFrameLength = 8'388'672;
// A receive buffer starts this small and grows only as bytes really arrive, so a
// peer that announces a large frame and sends nothing costs next to nothing.
inline constexpr std::size_t kInitialReceiveBuffer = 64 * 1024;

// Sealed body = AES-GCM ciphertext of (type byte + payload) followed by the tag.
inline constexpr std::size_t kTagSize = 16;
inline constexpr std::size_t kTypeSize = 1;
inline constexpr std::size_t kSealedOverhead = kTypeSize + kTagSize;
// Largest payload one data frame can carry under the receive limit.
inline constexpr std::size_t kMaxUploadPayload = kMaxFrameLength - kSealedOverhead;

// Frame types inside a sealed body.
inline constexpr std::uint8_t kFrameMessage = 1; // UTF-8 JSON of one message
inline constexpr std::uint8_t kFrameData = 2;    // the next raw bytes of the upload

// AES-256-GCM: 32-byte keys, 12-byte nonces of four zero bytes then the 64-bit counter.
inline constexpr std::size_t kKeySize = 32;
inline constexpr std::size_t kNonceSize = 12;

// P-256: uncompressed X9.63 public key (0x04 || X || Y); the shared secret is X.
inline constexpr std::size_t kPublicKeySize = 65;
inline constexpr std::uint8_t kUncompressedPointTag = 0x04;
inline constexpr std::size_t kSharedSecretSize = 32;

// Nonces carried in messages: "hello"/"hello_ok" contribute 32 fresh bytes each
// to the session salt; the pairing box is sealed under a 12-byte GCM nonce.
inline constexpr std::size_t kHelloNonceSize = 32;
inline constexpr std::size_t kPairNonceSize = 12;

// HKDF-SHA256 labels. The pairing salt is shared with the phone app at build time.
inline constexpr std::string_view kPairingSalt = "quxel-bond-w9";
inline constexpr std::string_view kPairingInfo = "pair";
inline constexpr std::string_view kSendInfo = "tavro-s2c-v1";    // Mac to phone
inline constexpr std::string_view kReceiveInfo = "tavro-c2s-v1"; // phone to Mac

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

} // namespace tavro::wire
