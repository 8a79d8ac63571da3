#pragma once
// Whole frames over one ByteStream: a 4-byte big-endian length, then the body.
//
// Reads are issued by the owner's coroutine, one at a time. Sends may come
// from any thread: sendFrame() queues the frame and returns at once; one writer
// coroutine drains the queue in order, and writeFrame() joins the same queue
// and waits for its frame to be written, so frames never interleave or reorder.

#include "platform/Base64.h"
#include "sync/ByteStream.h"
#include "sync/WireConstants.h"

#include <asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace tavro {

class FramedConnection {
public:
    explicit FramedConnection(std::shared_ptr<ByteStream> stream);
    // Closes the stream; frames still queued may be lost.
    ~FramedConnection();
    FramedConnection(const FramedConnection&) = delete;
    FramedConnection& operator=(const FramedConnection&) = delete;

    // Run the owning coroutine on this executor (the stream's).
    asio::any_io_executor executor() const;

    // An accepted stream is already connected: completes at once, or fails
    // with WireError::closed when the connection was cancelled first.
    asio::awaitable<void> start();

    // The body of the next frame (possibly empty). Fails with frameTooLarge
    // right after a header announcing more than kMaxFrameLength, with closed
    // when the stream ends early, or with std::system_error.
    asio::awaitable<Bytes> readFrame();
    // The same without copying: the body stays in this connection's receive
    // buffer and is valid (and writable, for opening in place) until the next
    // read. The buffer grows with the bytes that arrive and is then reused.
    // A header announcing more than maxLength fails with frameTooLarge.
    asio::awaitable<std::span<std::uint8_t>> readFrameInPlace(std::uint32_t maxLength = wire::kMaxFrameLength);
    // Exactly count bytes (an empty buffer at once for 0); closed or system_error.
    asio::awaitable<Bytes> read(std::size_t count);

    // Frames and sends the body, waiting until it is written; fails with the
    // stream's error. The body is copied and queued at the call, in order
    // with sendFrame().
    asio::awaitable<void> writeFrame(std::span<const std::uint8_t> body);
    // Frames and queues the body and returns at once; never blocks, never
    // throws for a send failure (a broken stream shows at the next read).
    // Any thread. The body must be shorter than 2^32 bytes.
    void sendFrame(std::span<const std::uint8_t> body);
    // Frames queued and not yet completely written (for a cap on slow readers).
    std::size_t queuedFrames() const;

    // The peer's host ("192.168.1.20", "fe80::1") and host:port for log lines.
    std::string remoteHost() const;
    std::string remoteEndpoint() const;

    // Ends the connection: later reads fail with closed. Frames already
    // queued still get a short moment to leave (the answer to "bye"), then the
    // stream is closed regardless.
    void cancel();

    // Bytes the receive buffer holds now (it follows what arrived, not what was announced).
    std::size_t receiveBufferSize() const { return capacity_; }

    // The receive buffer itself, for keeping a frame read in place past the
    // next read without copying it: the connection lets go of it and the next
    // read starts in a lent buffer, or a new one.
    struct ReceiveBuffer {
        std::unique_ptr<std::uint8_t[]> data;
        std::size_t capacity = 0;
    };
    ReceiveBuffer takeReceiveBuffer();
    // A buffer for the next reads; dropped when the connection still holds one.
    void lendReceiveBuffer(ReceiveBuffer buffer);

    struct Shared;

private:
    asio::awaitable<void> readExactly(std::span<std::uint8_t> into);

    std::shared_ptr<Shared> shared_;
    // The receive buffer: grown only as body bytes arrive, then kept.
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t capacity_ = 0;
};

// The 4-byte header followed by the body.
Bytes frameBytes(std::span<const std::uint8_t> body);

} // namespace tavro
