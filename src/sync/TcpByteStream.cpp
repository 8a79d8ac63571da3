#include "TcpByteStream.h"

#include <asio/dispatch.hpp>
#include <asio/error.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include <sstream>
#include <system_error>

#include <sys/socket.h>

namespace tavro {

std::string hostText(const asio::ip::address& address)
{
    std::string text;
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        text = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).to_string();
    else
        text = address.to_string();
    // The interface scope of a link-local host means nothing to anyone else.
    if (auto pos = text.find('%'); pos != std::string::npos)
        text.resize(pos);
    return text;
}

std::string endpointText(const asio::ip::tcp::endpoint& endpoint)
{
    const auto address = endpoint.address();
    // An IPv4 phone on the dual-stack listener arrives as ::ffff:a.b.c.d.
    if (address.is_v4() || address.to_v6().is_v4_mapped())
        return hostText(address) + ":" + std::to_string(endpoint.port());
    std::ostringstream out;
    out << endpoint;
    return out.str();
}

TcpByteStream::TcpByteStream(asio::ip::tcp::socket socket)
    : strand_(asio::make_strand(socket.get_executor())), socket_(std::move(socket))
{
    asio::error_code ec;
    const auto peer = socket_.remote_endpoint(ec);
    if (!ec) {
        host_ = hostText(peer.address());
        endpoint_ = endpointText(peer);
    } else {
        host_ = endpoint_ = "unknown";
    }
}

TcpByteStream::~TcpByteStream() = default;

asio::awaitable<std::size_t> TcpByteStream::readSome(std::span<std::uint8_t> into)
{
    asio::error_code ec;
    const std::size_t n = co_await socket_.async_read_some(asio::buffer(into.data(), into.size()),
                                                           asio::redirect_error(asio::use_awaitable, ec));
    // The peer's orderly end and our own close both just end the stream.
    if (ec == asio::error::eof || ec == asio::error::operation_aborted || ec == asio::error::bad_descriptor)
        co_return 0;
    if (ec)
        throw std::system_error(ec);
    co_return n;
}

asio::awaitable<void> TcpByteStream::writeAll(std::span<const std::uint8_t> bytes)
{
    // Asio sends with MSG_NOSIGNAL on Linux: a vanished peer is an error here, not a SIGPIPE.
    co_await asio::async_write(socket_, asio::buffer(bytes.data(), bytes.size()), asio::use_awaitable);
}

std::size_t TcpByteStream::writeNow(std::span<const std::uint8_t> bytes)
{
    // Straight to the socket: Asio's own state is not touched, and the
    // connection's one writer keeps this from racing a writeAll or the close.
    const ssize_t n = ::send(socket_.native_handle(), bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

void TcpByteStream::close()
{
    // On the strand, so the close never races an operation being started there.
    auto shut = [](asio::ip::tcp::socket& socket) {
        asio::error_code ec;
        socket.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
        socket.close(ec);
    };
    auto self = std::static_pointer_cast<TcpByteStream>(weak_from_this().lock());
    if (!self) {
        shut(socket_);
        return;
    }
    asio::dispatch(strand_, [self, shut] { shut(self->socket_); });
}

} // namespace tavro
