/*
 * Makes P-256 private keys, either fresh or from a raw scalar, and gives their halves back as
 * fixed-size bytes. Each object holds one reference to an OpenSSL key: copies share that key
 * through its reference count, and moves hand the reference over. A moved-from object holds null,
 * for which both byte accessors return an empty vector.
 */
#include "P256Key.h"

#include "OpenSslHandles.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>

#include <cstring>

namespace tavro {

std::optional<P256PrivateKey> P256PrivateKey::generate()
{
    EVP_PKEY* key = EVP_EC_gen("P-256");
    if (!key)
        return std::nullopt;
    // The new object takes over the only reference to the key, so nothing is freed here.
    return P256PrivateKey(key);
}

std::optional<P256PrivateKey> P256PrivateKey::fromRaw(std::span<const std::uint8_t> scalar)
{
    // Checked first because BN_bin2bn below reads exactly 32 bytes.
    if (scalar.size() != 32)
        return std::nullopt;
    GroupPtr group(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1), EC_GROUP_free);
    BnPtr d(BN_bin2bn(scalar.data(), 32, nullptr), BN_clear_free);
    BnCtxPtr bnCtx(BN_CTX_new(), BN_CTX_free);
    if (!group || !d || !bnCtx)
        return std::nullopt;
    // Borrowed from the group, so it isn't freed here and must not outlive it.
    const BIGNUM* order = EC_GROUP_get0_order(group.get());
    // Zero and values from the group order upwards are not valid private keys. They are refused,
    // not reduced: the order plus 1 would otherwise act as the scalar 1.
    if (BN_is_zero(d.get()) || BN_cmp(d.get(), order) >= 0)
        return std::nullopt;

    // The public point is d·G; OpenSSL wants both halves when importing.
    PointPtr pub(EC_POINT_new(group.get()), EC_POINT_free);
    if (!pub || EC_POINT_mul(group.get(), pub.get(), d.get(), nullptr, nullptr, bnCtx.get()) != 1)
        return std::nullopt;
    // One format byte and two 32-byte coordinates: 1 + 32 + 32 = 65.
    std::uint8_t pubBytes[65];
    if (EC_POINT_point2oct(group.get(), pub.get(), POINT_CONVERSION_UNCOMPRESSED, pubBytes, sizeof pubBytes,
                           bnCtx.get())
        != sizeof pubBytes)
        return std::nullopt;

    ParamBldPtr bld(OSSL_PARAM_BLD_new(), OSSL_PARAM_BLD_free);
    // The builder refers to the pushed values until OSSL_PARAM_BLD_to_param copies them, so d and
    // pubBytes have to live until then.
    if (!bld || OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0) != 1
        || OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_PRIV_KEY, d.get()) != 1
        || OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, pubBytes, sizeof pubBytes) != 1)
        return std::nullopt;
    ParamPtr params(OSSL_PARAM_BLD_to_param(bld.get()), OSSL_PARAM_free);
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr), EVP_PKEY_CTX_free);
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1)
        return std::nullopt;
    EVP_PKEY* key = nullptr;
    if (EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_KEYPAIR, params.get()) != 1 || !key)
        return std::nullopt;
    return P256PrivateKey(key);
}

P256PrivateKey::P256PrivateKey(const P256PrivateKey& other) : key_(other.key_)
{
    // Both objects now own a reference, and the key goes when the last one is freed.
    if (key_)
        EVP_PKEY_up_ref(key_);
}

P256PrivateKey& P256PrivateKey::operator=(const P256PrivateKey& other)
{
    if (this != &other) {
        if (other.key_)
            EVP_PKEY_up_ref(other.key_);
        EVP_PKEY_free(key_);
        key_ = other.key_;
    }
    return *this;
}

// Clearing the source keeps its destructor from freeing the reference that moved here.
P256PrivateKey::P256PrivateKey(P256PrivateKey&& other) noexcept : key_(other.key_) { other.key_ = nullptr; }

P256PrivateKey& P256PrivateKey::operator=(P256PrivateKey&& other) noexcept
{
    // Without this test, moving an object onto itself would free its key and then leave it null.
    if (this != &other) {
        EVP_PKEY_free(key_);
        key_ = other.key_;
        other.key_ = nullptr;
    }
    return *this;
}

P256PrivateKey::~P256PrivateKey() { EVP_PKEY_free(key_); }

std::vector<std::uint8_t> P256PrivateKey::rawRepresentation() const
{
    // Starting from null makes OpenSSL allocate the number, which is then ours to free; BnPtr also
    // wipes it.
    BIGNUM* raw = nullptr;
    if (!key_ || EVP_PKEY_get_bn_param(key_, OSSL_PKEY_PARAM_PRIV_KEY, &raw) != 1)
        return {};
    BnPtr d(raw, BN_clear_free);
    std::vector<std::uint8_t> out(32);
    // Pads on the left, so a scalar of 1 comes out as 31 zero bytes and a 1, a form fromRaw()
    // accepts.
    if (BN_bn2binpad(d.get(), out.data(), 32) != 32)
        return {};
    return out;
}

std::vector<std::uint8_t> P256PrivateKey::publicKeyX963() const
{
    std::vector<std::uint8_t> out(65);
    std::size_t len = 0;
    // The length is checked as well, since a compressed point would fill only 33 of the 65 bytes.
    if (!key_ || EVP_PKEY_get_octet_string_param(key_, OSSL_PKEY_PARAM_PUB_KEY, out.data(), out.size(), &len) != 1
        || len != 65)
        return {};
    return out;
}

} // namespace tavro
