/*
 * Feeds bytes from memory or a file descriptor into an OpenSSL digest context and reads out
 * 32-byte digests, and converts digests to hex text and back. The constructor initialises the
 * context, update() and updateFromFile() feed it, and finish() takes the result and initialises it
 * again, so one object can hash several inputs in turn. The two whole-file functions open the
 * file, feed it in blocks of 1 MiB and differ in how they report failure.
 */
#include "Sha256.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <stdexcept>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace tavro {

struct Sha256::Ctx {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md{EVP_MD_CTX_new(), EVP_MD_CTX_free};
};

namespace {
// OpenSSL's digest calls return 1 for success; anything else becomes an exception.
void check(int rc)
{
    if (rc != 1)
        throw std::runtime_error("SHA-256 failed");
}
} // namespace

Sha256::Sha256() : ctx_(std::make_unique<Ctx>())
{
    if (!ctx_->md)
        throw std::runtime_error("SHA-256 context unavailable");
    check(EVP_DigestInit_ex(ctx_->md.get(), EVP_sha256(), nullptr));
}

Sha256::~Sha256() = default;
// A moved-from hasher holds no context: it may be destroyed or assigned to, but not fed or
// finished.
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::span<const std::uint8_t> data)
{
    // An empty span may carry a null pointer, which is kept from OpenSSL; the digest is the same
    // either way.
    if (!data.empty())
        check(EVP_DigestUpdate(ctx_->md.get(), data.data(), data.size()));
}

Sha256Digest Sha256::finish()
{
    Sha256Digest out{};
    unsigned int len = 0;
    check(EVP_DigestFinal_ex(ctx_->md.get(), out.data(), &len));
    // A finalised context takes no more data until it is initialised again.
    check(EVP_DigestInit_ex(ctx_->md.get(), EVP_sha256(), nullptr));
    return out;
}

Sha256Digest Sha256::hash(std::span<const std::uint8_t> data)
{
    Sha256 h;
    h.update(data);
    return h.finish();
}

std::int64_t Sha256::updateFromFile(int fd, std::int64_t limit, std::size_t block, const std::atomic<bool>* stop)
{
    // No larger than needed: limit 100 with a 1 MiB block allocates 100 bytes. block must be at
    // least 1, or the clamp's bounds cross.
    std::vector<std::uint8_t> buffer(
        static_cast<std::size_t>(std::clamp<std::int64_t>(limit, 1, static_cast<std::int64_t>(block))));
    std::int64_t fed = 0;
    while (fed < limit) {
        if (stop && stop->load(std::memory_order_relaxed)) {
            errno = ECANCELED;
            return -1;
        }
        // Never reads past limit, so fd ends up just behind the last byte fed. With block 4 and
        // limit 10 the reads ask for 4, 4 and 2.
        const auto want = std::min<std::int64_t>(static_cast<std::int64_t>(buffer.size()), limit - fed);
        const ssize_t n = ::read(fd, buffer.data(), static_cast<std::size_t>(want));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        // A file shorter than limit is no error; the smaller count returned tells the caller.
        if (n == 0)
            break;
        update(std::span(buffer.data(), static_cast<std::size_t>(n)));
        fed += n;
    }
    return fed;
}

namespace {

constexpr std::size_t kFileBlock = 1 << 20;
constexpr auto kWhole = std::numeric_limits<std::int64_t>::max();

struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
};

} // namespace

std::optional<Sha256Digest> sha256OfFile(const std::filesystem::path& file, const std::atomic<bool>* stop)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    const Closer closer{fd};
    Sha256 hasher;
    if (hasher.updateFromFile(fd, kWhole, kFileBlock, stop) < 0)
        return std::nullopt;
    return hasher.finish();
}

Sha256Digest sha256OfFileOrThrow(const std::filesystem::path& file)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "Couldn't open " + file.filename().string());
    const Closer closer{fd};
    Sha256 hasher;
    // The exception is built before closer runs, so close() cannot change errno first.
    if (hasher.updateFromFile(fd, kWhole, kFileBlock) < 0)
        throw std::system_error(errno, std::generic_category(), "Couldn't read " + file.filename().string());
    return hasher.finish();
}

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// The value of each digit a hash may hold (lower case only), else -1.
constexpr auto kHexValues = [] {
    std::array<std::int8_t, 256> v{};
    v.fill(-1);
    for (int c = '0'; c <= '9'; ++c)
        v[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c)
        v[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - 'a' + 10);
    return v;
}();

} // namespace

void writeHex(std::span<const std::uint8_t> bytes, char* out)
{
    for (const auto b : bytes) {
        *out++ = kHexDigits[b >> 4];
        *out++ = kHexDigits[b & 15];
    }
}

std::string hexString(std::span<const std::uint8_t> bytes)
{
    std::string hex(2 * bytes.size(), '\0');
    writeHex(bytes, hex.data());
    return hex;
}

std::optional<Sha256Digest> digestFromHex(std::string_view text)
{
    Sha256Digest digest{};
    if (text.size() != 2 * digest.size())
        return std::nullopt;
    for (std::size_t i = 0; i < digest.size(); ++i) {
        // A plain char may be negative; the cast keeps the index within 0 to 255.
        const int hi = kHexValues[static_cast<unsigned char>(text[2 * i])];
        const int lo = kHexValues[static_cast<unsigned char>(text[2 * i + 1])];
        // Valid digits are 0 to 15 and -1 has its sign bit set, so the OR is negative when either
        // is bad. "a7" gives 10 and 7, hence 167.
        if ((hi | lo) < 0)
            return std::nullopt;
        digest[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    return digest;
}

bool isHashText(std::string_view text) { return digestFromHex(text).has_value(); }

} // namespace tavro
