#include "Sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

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

} // namespace tavro
