#pragma once
// Two connected in-memory ByteStreams: what one end writes, the other reads.
// Thread-safe; a waiting coroutine resumes on its own executor.

#include "sync/ByteStream.h"

#include <memory>
#include <utility>

namespace tavro {

class MemoryStream;

struct MemoryPipe {
    std::shared_ptr<MemoryStream> a;
    std::shared_ptr<MemoryStream> b;
};

// capacity: bytes one direction holds before a writer waits (0: unbounded).
MemoryPipe makeMemoryPipe(asio::any_io_executor executor, std::size_t capacity = 0);

class MemoryStream final : public ByteStream {
public:
    struct Channel;
    MemoryStream(asio::any_io_executor executor, std::shared_ptr<Channel> in, std::shared_ptr<Channel> out);
    ~MemoryStream() override;

    asio::any_io_executor executor() const override { return executor_; }
    asio::awaitable<std::size_t> readSome(std::span<std::uint8_t> into) override;
    asio::awaitable<void> writeAll(std::span<const std::uint8_t> bytes) override;
    void close() override;
    std::string remoteHost() const override { return host_; }
    std::string remoteEndpoint() const override { return host_ + ":" + std::to_string(port_); }

    // For tests: short reads of at most n bytes.
    void setMaxReadChunk(std::size_t n);
    // Bytes written here that the peer has not read yet.
    std::size_t unreadByPeer() const;
    // Ends only the writing half: the peer reads what is buffered, then the end.
    void shutdownWrite();

private:
    asio::any_io_executor executor_;
    std::shared_ptr<Channel> in_;
    std::shared_ptr<Channel> out_;
    std::string host_ = "127.0.0.1";
    unsigned short port_ = 0;
    std::size_t maxReadChunk_ = 0;
};

} // namespace tavro
