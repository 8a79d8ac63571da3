/*
 * Encrypts and authenticates data through OpenSSL's EVP interface, with one context for each
 * direction. The constructor loads the key into both; each later call sets a nonce, runs the data
 * through and finishes with the tag. Setting the nonce restarts a context, so a call does not
 * depend on how the one before it ended.
 */
#include "AesGcm.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <climits>
#include <stdexcept>

namespace tavro {

using CipherCtxPtr = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

struct Aes256Gcm::Ctx {
    CipherCtxPtr enc{EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free};
    CipherCtxPtr dec{EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free};
};

Aes256Gcm::Aes256Gcm(const SecretKey& key) : ctx_(std::make_unique<Ctx>())
{
    // Key each context once; per frame only the nonce changes.
    if (!ctx_->enc || !ctx_->dec
        || EVP_EncryptInit_ex(ctx_->enc.get(), EVP_aes_256_gcm(), nullptr, key.bytes().data(), nullptr) != 1
        || EVP_DecryptInit_ex(ctx_->dec.get(), EVP_aes_256_gcm(), nullptr, key.bytes().data(), nullptr) != 1)
        throw std::runtime_error("AES-256-GCM unavailable");
}

// Defined here because unique_ptr can delete a Ctx only where the full type is known.
Aes256Gcm::~Aes256Gcm() = default;

bool Aes256Gcm::seal(std::span<const std::uint8_t> nonce, std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                     std::span<std::uint8_t, tagSize> tag)
{
    // The size is cast to OpenSSL's int below, so anything above INT_MAX is refused before out is
    // touched.
    if (nonce.size() != nonceSize || out.size() != in.size() || in.size() > INT_MAX)
        return false;
    EVP_CIPHER_CTX* c = ctx_->enc.get();
    int len = 0;
    if (EVP_EncryptInit_ex(c, nullptr, nullptr, nullptr, nonce.data()) != 1)
        return false;
    if (!in.empty()
        && (EVP_EncryptUpdate(c, out.data(), &len, in.data(), static_cast<int>(in.size())) != 1
            || static_cast<std::size_t>(len) != in.size()))
        return false;
    // GCM works as a stream, so no bytes are left over and len must be 0. This step completes the
    // tag, which can't be fetched before it.
    if (EVP_EncryptFinal_ex(c, out.data() + in.size(), &len) != 1 || len != 0)
        return false;
    return EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_GET_TAG, tagSize, tag.data()) == 1;
}

bool Aes256Gcm::open(std::span<const std::uint8_t> nonce, std::span<const std::uint8_t> in,
                     std::span<const std::uint8_t, tagSize> tag, std::span<std::uint8_t> out)
{
    if (nonce.size() != nonceSize || out.size() != in.size() || in.size() > INT_MAX)
        return false;
    EVP_CIPHER_CTX* c = ctx_->dec.get();
    int len = 0;
    // The expected tag must be set before the final step, which compares it.
    bool ok = EVP_DecryptInit_ex(c, nullptr, nullptr, nullptr, nonce.data()) == 1
        && EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_TAG, tagSize, const_cast<std::uint8_t*>(tag.data())) == 1;
    // Plaintext lands in out before the tag is checked, so it counts only once the final step
    // succeeds.
    if (ok && !in.empty())
        ok = EVP_DecryptUpdate(c, out.data(), &len, in.data(), static_cast<int>(in.size())) == 1
            && static_cast<std::size_t>(len) == in.size();
    if (ok)
        ok = EVP_DecryptFinal_ex(c, out.data() + in.size(), &len) == 1;
    if (!ok && !out.empty())
        OPENSSL_cleanse(out.data(), out.size()); // never hand out unauthenticated plaintext
    return ok;
}

} // namespace tavro
