#pragma once
// SHA-256, incremental or in one call (OpenSSL underneath).

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace tavro {

using Sha256Digest = std::array<std::uint8_t, 32>;

class Sha256 {
public:
    Sha256(); // throws std::runtime_error only if OpenSSL cannot make a context
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;

    void update(std::span<const std::uint8_t> data);
    // The digest of everything fed so far; the hasher then starts afresh.
    Sha256Digest finish();

    static Sha256Digest hash(std::span<const std::uint8_t> data);

private:
    struct Ctx;
    std::unique_ptr<Ctx> ctx_;
};

// The digest of a file's content, read in large blocks; nullopt when it
// can't be read, or when stop turns true meanwhile (looked at between blocks,
// so a long video gives way at once).
std::optional<Sha256Digest> sha256OfFile(const std::filesystem::path& file,
                                         const std::atomic<bool>* stop = nullptr);

// Lower-case hexadecimal, 64 characters.
std::string hexString(const Sha256Digest& digest);

} // namespace tavro
