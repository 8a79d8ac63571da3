#pragma once
// What the sync benchmarks share: a phone over a blocking loopback socket
// (framing, hello, sealed messages), whole reads and writes on descriptors,
// test data and the process's peak memory. Processes that write to sockets
// the server may close ignore SIGPIPE.

#include "platform/Base64.h"
#include "platform/P256Key.h"
#include "platform/Sha256.h"
#include "sync/IncomingUpload.h"
#include "sync/Message.h"
#include "sync/SessionCipher.h"
#include "sync/WireConstants.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace tavro::bench {

inline constexpr std::size_t kBlock = 1024 * 1024; // one data frame's payload

// A process's peak resident memory (VmHWM), in KiB: this one's without a pid.
inline long peakKiB(pid_t pid = 0)
{
    std::ifstream status(pid ? "/proc/" + std::to_string(pid) + "/status" : std::string("/proc/self/status"));
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

inline bool writeAll(int fd, const void* data, std::size_t n)
{
    auto* p = static_cast<const std::uint8_t*>(data);
    while (n > 0) {
        const ssize_t k = ::write(fd, p, n);
        if (k <= 0)
            return false;
        p += k;
        n -= static_cast<std::size_t>(k);
    }
    return true;
}

inline bool readAll(int fd, void* data, std::size_t n)
{
    auto* p = static_cast<std::uint8_t*>(data);
    while (n > 0) {
        const ssize_t k = ::read(fd, p, n);
        if (k <= 0)
            return false;
        p += k;
        n -= static_cast<std::size_t>(k);
    }
    return true;
}

// Writes all of parts in as few writes as the socket takes: one, normally.
inline bool writevAll(int fd, iovec* parts, int count)
{
    while (count > 0) {
        ssize_t k = ::writev(fd, parts, count);
        if (k <= 0)
            return false;
        while (count > 0 && static_cast<std::size_t>(k) >= parts->iov_len) {
            k -= static_cast<ssize_t>(parts->iov_len);
            ++parts;
            --count;
        }
        if (count > 0) {
            parts->iov_base = static_cast<std::uint8_t*>(parts->iov_base) + k;
            parts->iov_len -= static_cast<std::size_t>(k);
        }
    }
    return true;
}

// size bytes of xorshift noise from a seed.
inline Bytes noise(std::uint64_t seed, std::size_t size)
{
    Bytes b(size);
    std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (std::size_t i = 0; i < b.size(); i += 8) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        std::memcpy(b.data() + i, &x, std::min<std::size_t>(8, b.size() - i));
    }
    return b;
}

// 1 MiB of noise: large files are this block repeated.
inline Bytes block(std::uint64_t seed) { return noise(seed, kBlock); }

// The SHA-256 of size bytes of block(seed) repeated, as hex.
inline std::string fileHash(std::size_t size, std::uint64_t seed)
{
    const Bytes data = block(seed);
    Sha256 h;
    for (std::size_t at = 0; at < size; at += kBlock)
        h.update(data);
    return hexString(h.finish());
}

// A blocking TCP connection to 127.0.0.1:port, or -1.
inline int connectLoopback(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        // A phone's small messages leave at once, as the Mac's do.
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        return fd;
    }
    if (fd >= 0)
        ::close(fd);
    return -1;
}

struct Phone {
    int fd = -1;
    std::unique_ptr<SessionCipher> cipher;

    Phone() = default;
    Phone(const Phone&) = delete;
    Phone& operator=(const Phone&) = delete;
    ~Phone()
    {
        if (fd >= 0)
            ::close(fd);
    }

    bool sendHeader(std::uint32_t n)
    {
        const std::uint8_t header[4] = {std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8),
                                        std::uint8_t(n)};
        return writeAll(fd, header, 4);
    }
    // Header and body in one write, as a phone does: with two, a small
    // frame's body can wait for the Mac's delayed ACK.
    bool sendFrame(std::span<const std::uint8_t> body)
    {
        const auto n = static_cast<std::uint32_t>(body.size());
        std::uint8_t header[4] = {std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n)};
        iovec parts[2] = {{header, 4}, {const_cast<std::uint8_t*>(body.data()), body.size()}};
        return writevAll(fd, parts, 2);
    }
    std::optional<Bytes> readFrame()
    {
        std::uint8_t h[4];
        if (!readAll(fd, h, 4))
            return std::nullopt;
        Bytes body((std::size_t(h[0]) << 24) | (std::size_t(h[1]) << 16) | (std::size_t(h[2]) << 8) | h[3]);
        if (!readAll(fd, body.data(), body.size()))
            return std::nullopt;
        return body;
    }
    std::optional<Message> receive()
    {
        auto body = readFrame();
        if (!body)
            return std::nullopt;
        const auto opened = cipher->open(*body);
        return Message::decode(opened.payload);
    }
    bool send(const Message& m) { return sendFrame(cipher->seal(wire::kFrameMessage, m.encode())); }

    // Uploads one new file of size bytes, content repeated, in data frames
    // of at most kBlock bytes, and waits for its "done". False unless it was filed.
    // meanwhile, when given, runs while the Mac answers "begin".
    bool sendFile(const std::string& name, const std::string& mime, const std::string& hash,
                  std::span<const std::uint8_t> content, std::size_t size, const std::function<void()>& meanwhile = {})
    {
        Message begin("begin");
        begin.hash = hash;
        begin.size = static_cast<std::int64_t>(size);
        begin.name = name;
        begin.mime = mime;
        if (!send(begin))
            return false;
        if (meanwhile)
            meanwhile();
        auto offset = receive();
        if (!offset || offset->t != "offset" || offset->offset.value_or(-1) != 0)
            return false;
        Bytes sealed;
        for (std::size_t at = 0; at < size;) {
            const std::size_t from = at % content.size();
            const std::size_t n = std::min({kBlock, size - at, content.size() - from});
            cipher->sealInto(wire::kFrameData, content.subspan(from, n), sealed);
            if (!sendFrame(sealed))
                return false;
            at += n;
        }
        Message end("end");
        end.hash = hash;
        if (!send(end))
            return false;
        auto done = receive();
        return done && done->t == "done" && done->ok.value_or(false) && !done->duplicate.value_or(false);
    }

    // Connects and says hello as the phone id; with a key (the phone's own),
    // derives the session keys from "hello_ok". False when refused.
    bool hello(std::uint16_t port, const std::string& id, const P256PrivateKey* key, const Bytes& macKey)
    {
        fd = connectLoopback(port);
        if (fd < 0)
            return false;
        const Bytes phoneNonce = randomBytes(32);
        Message hi("hello");
        hi.device = id;
        hi.nonce = base64Encode(phoneNonce);
        if (!sendFrame(hi.encode()))
            return false;
        auto reply = readFrame();
        if (!reply)
            return false;
        const Message ok = Message::decode(*reply);
        if (ok.t != "hello_ok" || !ok.nonce)
            return false;
        if (!key)
            return true;
        const auto macNonce = base64Decode(*ok.nonce);
        const auto keys = deriveSessionKeys(SessionCipher::sharedSecretKey(*key, macKey), phoneNonce, *macNonce);
        cipher = std::make_unique<SessionCipher>(keys.receiveKey, keys.sendKey); // the phone's view
        return true;
    }
};

} // namespace tavro::bench
