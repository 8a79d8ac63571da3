#pragma once
// A phone for the server tests, written from the protocol's description and
// not from the server's code: its own P-256 key, framing and AES-GCM sealing,
// straight over OpenSSL and a POSIX socket on 127.0.0.1. While it waits for
// the server it keeps the Qt event loop turning, so the sessions' hops to the
// main thread go through.

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavro::test {

using Blob = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// Runs the Qt event loop until done() holds or the time is up.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s);

Blob blob(const std::string& text);
std::string sha256Hex(const Blob& data);
std::string base64(const Blob& data);
Blob randomBlob(std::size_t size, std::uint32_t seed);

class TestPhone {
public:
    TestPhone();
    ~TestPhone();
    TestPhone(const TestPhone&) = delete;
    TestPhone& operator=(const TestPhone&) = delete;

    std::string id = "phone-1";
    std::string name = "Pixel";

    // Another connection of the same phone: the same key.
    void shareKey(const TestPhone& other);
    // The phone's public key, X9.63 uncompressed (65 bytes).
    Blob publicKey() const;

    bool connect(std::uint16_t port);
    void close();
    bool isOpen() const { return fd_ >= 0; }
    // True once the server has closed the connection (reads end).
    bool waitClosed(std::chrono::milliseconds timeout = 10s);

    // Bytes and plain frames.
    bool sendRaw(const Blob& bytes);
    bool sendFrame(const Blob& body);
    bool sendPlain(const nlohmann::json& message) { return sendFrame(blob(message.dump())); }
    std::optional<Blob> readFrame(std::chrono::milliseconds timeout = 10s);
    std::optional<nlohmann::json> readPlain(std::chrono::milliseconds timeout = 10s);

    // A "pair" request for the Mac's key; box carries {"token", "name", ...}.
    nlohmann::json pairRequest(const Blob& macPublicKey, const nlohmann::json& payload) const;
    // The same with the payload's bytes as given (they need not be valid UTF-8).
    nlohmann::json pairRequest(const Blob& macPublicKey, const std::string& payloadText) const;
    // Sends "hello", reads the answer and, on "hello_ok", derives the keys.
    std::optional<nlohmann::json> hello(const Blob& macPublicKey);

    // Sealed frames, with this phone's own counters.
    bool sendSealed(std::uint8_t type, const Blob& payload);
    bool send(const nlohmann::json& message) { return sendSealed(1, blob(message.dump())); }
    bool sendData(const Blob& bytes) { return sendSealed(2, bytes); }
    std::optional<nlohmann::json> receive(std::chrono::milliseconds timeout = 10s);
    // send, then the next message.
    std::optional<nlohmann::json> request(const nlohmann::json& message, std::chrono::milliseconds timeout = 10s);

    // Seals without sending (for tampering).
    Blob seal(std::uint8_t type, const Blob& payload);

    // While waiting for the server, the main thread's queued work runs;
    // false keeps it queued, to hold the server at a point in between.
    bool runsMainWhileWaiting = true;

    struct Keys;

private:
    bool fill(std::size_t want, std::chrono::steady_clock::time_point deadline);

    struct Key;
    std::unique_ptr<Key> key_;
    std::unique_ptr<Keys> keys_;
    int fd_ = -1;
    bool ended_ = false;
    Blob in_;
};

} // namespace tavro::test
