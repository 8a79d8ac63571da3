#include "Sha256.h"

#include <openssl/evp.h>

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace tavro {

struct Sha256::Ctx {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md{EVP_MD_CTX_new(), EVP_MD_CTX_free};
};

namespace {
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
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::span<const std::uint8_t> data)
{
    if (!data.empty())
        check(EVP_DigestUpdate(ctx_->md.get(), data.data(), data.size()));
}

Sha256Digest Sha256::finish()
{
    Sha256Digest out{};
    unsigned int len = 0;
    check(EVP_DigestFinal_ex(ctx_->md.get(), out.data(), &len));
    check(EVP_DigestInit_ex(ctx_->md.get(), EVP_sha256(), nullptr));
    return out;
}

Sha256Digest Sha256::hash(std::span<const std::uint8_t> data)
{
    Sha256 h;
    h.update(data);
    return h.finish();
}

std::optional<Sha256Digest> sha256OfFile(const std::filesystem::path& file, const std::atomic<bool>* stop)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    Sha256 hasher;
    std::vector<std::uint8_t> buffer(1 << 20);
    for (;;) {
        if (stop && stop->load(std::memory_order_relaxed))
            return std::nullopt;
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            return hasher.finish();
        hasher.update(std::span(buffer.data(), static_cast<std::size_t>(n)));
    }
}

std::string hexString(const Sha256Digest& digest)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * digest.size());
    for (const auto b : digest) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

} // namespace tavro
