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
#include <string_view>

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

    // Feeds what fd reads from where it stands, up to limit bytes or the
    // file's end, in reads of at most block bytes. Returns how many bytes it
    // fed, or -1 with errno set when a read fails or stop turns true
    // (ECANCELED; looked at between reads, so a long video gives way at once).
    std::int64_t updateFromFile(int fd, std::int64_t limit, std::size_t block, const std::atomic<bool>* stop = nullptr);

private:
    struct Ctx;
    std::unique_ptr<Ctx> ctx_;
};

// The digest of a file's content, read in large blocks; nullopt when it
// can't be read, or when stop turns true meanwhile (looked at between blocks,
// so a long video gives way at once).
std::optional<Sha256Digest> sha256OfFile(const std::filesystem::path& file, const std::atomic<bool>* stop = nullptr);

// The same, but a file that can't be read throws std::system_error saying
// which ("Couldn't open NAME", "Couldn't read NAME", with the file's name).
Sha256Digest sha256OfFileOrThrow(const std::filesystem::path& file);

// Lower-case hexadecimal, two characters a byte: 64 for a digest.
std::string hexString(std::span<const std::uint8_t> bytes);
// The same written at out, which has room for 2 * bytes.size() characters.
void writeHex(std::span<const std::uint8_t> bytes, char* out);

// A content hash as it is written here: exactly 64 characters of [0-9a-f].
bool isHashText(std::string_view text);
// The digest such a text spells; nullopt for any other text.
std::optional<Sha256Digest> digestFromHex(std::string_view text);

} // namespace tavro
