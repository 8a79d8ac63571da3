/*
 * Derives key bytes through OpenSSL's EVP_KDF interface. The span form does the work and writes
 * straight into the caller's memory, while the vector form allocates a buffer and hands it over.
 * Failures leave as exceptions, and the OpenSSL handles are then freed by their unique_ptr owners.
 */
#include "Hkdf.h"

#include <openssl/core_names.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <memory>
#include <stdexcept>

namespace tavro {

void hkdfSha256Into(std::span<const std::uint8_t> ikm, std::span<const std::uint8_t> salt,
                    std::span<const std::uint8_t> info, std::span<std::uint8_t> out)
{
    // Expansion numbers its 32-byte blocks with a single byte, so 255 * 32 = 8160 bytes is the
    // ceiling; 8161 throws, and so does a zero length.
    if (out.empty() || out.size() > 255 * 32)
        throw std::runtime_error("HKDF output length out of range");
    std::unique_ptr<EVP_KDF, decltype(&EVP_KDF_free)> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr), EVP_KDF_free);
    if (!kdf)
        throw std::runtime_error("HKDF unavailable");
    std::unique_ptr<EVP_KDF_CTX, decltype(&EVP_KDF_CTX_free)> ctx(EVP_KDF_CTX_new(kdf.get()), EVP_KDF_CTX_free);
    if (!ctx)
        throw std::runtime_error("HKDF context unavailable");

    // OpenSSL takes non-const pointers in OSSL_PARAM but only reads them. An
    // empty salt or info still needs a valid pointer.
    static std::uint8_t empty = 0;
    auto ptr = [](std::span<const std::uint8_t> s) { return s.empty() ? &empty : const_cast<std::uint8_t*>(s.data()); };
    char digest[] = "SHA256";
    // These entries hold pointers, not copies, so digest and the input spans must outlive the
    // derive call. A digest length of 0 makes OpenSSL measure the string itself.
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, ptr(ikm), ikm.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, ptr(salt), salt.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, ptr(info), info.size()),
        OSSL_PARAM_construct_end(),
    };
    if (EVP_KDF_derive(ctx.get(), out.data(), out.size(), params) != 1)
        throw std::runtime_error("HKDF failed");
}

std::vector<std::uint8_t> hkdfSha256(std::span<const std::uint8_t> ikm, std::span<const std::uint8_t> salt,
                                     std::span<const std::uint8_t> info, std::size_t length)
{
    std::vector<std::uint8_t> out(length);
    hkdfSha256Into(ikm, salt, info, out);
    return out;
}

} // namespace tavro
