#pragma once
// A ByteStream over an accepted TCP socket. Keep it in a shared_ptr.

#include "sync/ByteStream.h"

#include <asio/ip/tcp.hpp>
#include <asio/strand.hpp>

namespace tavro {

class TcpByteStream final : public ByteStream {
public:
    // Takes the connected socket; its operations run on a strand of its executor.
    explicit TcpByteStream(asio::ip::tcp::socket socket);
    ~TcpByteStream() override;

    asio::any_io_executor executor() const override { return strand_; }
    asio::awaitable<std::size_t> readSome(std::span<std::uint8_t> into) override;
    asio::awaitable<void> writeAll(std::span<const std::uint8_t> bytes) override;
    std::size_t writeNow(std::span<const std::uint8_t> bytes) override;
    void close() override;
    std::string remoteHost() const override { return host_; }
    std::string remoteEndpoint() const override { return endpoint_; }

private:
    asio::strand<asio::any_io_executor> strand_;
    asio::ip::tcp::socket socket_;
    std::string host_;
    std::string endpoint_;
};

// The host text of an address: IPv4-mapped IPv6 as dotted IPv4, "%scope" cut.
std::string hostText(const asio::ip::address& address);
// Host and port for log lines: "a.b.c.d:port" (also for IPv4-mapped IPv6),
// "[v6%scope]:port".
std::string endpointText(const asio::ip::tcp::endpoint& endpoint);

} // namespace tavro
