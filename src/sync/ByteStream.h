#pragma once
// The byte stream a FramedConnection reads and writes: a TCP socket in the
// app, an in-memory pipe in tests. Coroutines on an Asio executor.

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace tavro {

class ByteStream : public std::enable_shared_from_this<ByteStream> {
public:
    virtual ~ByteStream() = default;

    // Where the stream's operations belong. A TCP stream's is a strand: run the
    // owning coroutine there so reads and writes never race on the socket.
    virtual asio::any_io_executor executor() const = 0;

    // Reads between 1 and into.size() bytes; 0 means the stream has ended (the
    // peer closed, or close() was called here). Other failures throw std::system_error.
    virtual asio::awaitable<std::size_t> readSome(std::span<std::uint8_t> into) = 0;
    // Writes every byte or throws std::system_error. Never raises SIGPIPE.
    virtual asio::awaitable<void> writeAll(std::span<const std::uint8_t> bytes) = 0;
    // Writes what the stream takes at once, without waiting, on the calling
    // thread; the bytes written, 0 when it cannot (an error shows at the next
    // writeAll). Any thread, but never while writeAll runs.
    virtual std::size_t writeNow(std::span<const std::uint8_t> bytes)
    {
        (void)bytes;
        return 0;
    }

    // Ends the stream in both directions; pending operations finish. Any thread.
    virtual void close() = 0;

    // The peer's host as text: dotted IPv4 (also for IPv4-mapped IPv6), IPv6
    // without any "%scope".
    virtual std::string remoteHost() const = 0;
    // The peer as host and port, for log lines ("127.0.0.1:50122").
    virtual std::string remoteEndpoint() const = 0;
};

} // namespace tavro
