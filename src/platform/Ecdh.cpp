/*
 * Derives a shared secret from our private key and a peer's public point. ecdhP256 has peerKey
 * check the raw bytes through isValidP256PublicKey and build an OpenSSL key from them, then runs
 * the derivation. A step that fails ends in an empty result, and the handles free what was made so
 * far.
 */
#include "Ecdh.h"

#include "OpenSslHandles.h"

#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>

#include <memory>

namespace tavro {
namespace {

PkeyPtr peerKey(std::span<const std::uint8_t> x963)
{
    PkeyPtr none(nullptr, EVP_PKEY_free);
    if (!isValidP256PublicKey(x963))
        return none;
    ParamBldPtr bld(OSSL_PARAM_BLD_new(), OSSL_PARAM_BLD_free);
    if (!bld || OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0) != 1
        || OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, x963.data(), x963.size()) != 1)
        return none;
    ParamPtr params(OSSL_PARAM_BLD_to_param(bld.get()), OSSL_PARAM_free);
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr), EVP_PKEY_CTX_free);
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1)
        return none;
    EVP_PKEY* key = nullptr;
    if (EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) != 1 || !key)
        return none;
    // After a successful call the key is ours to free, so it goes straight into a handle.
    return PkeyPtr(key, EVP_PKEY_free);
}

} // namespace

// 65 bytes are the marker 0x04 and two coordinates of 32 bytes. The size is tested first so that
// x963[0] is not read from an empty span.
bool isValidP256PublicKey(std::span<const std::uint8_t> x963)
{
    // Only the uncompressed form: the phones send nothing else, and a
    // compressed or hybrid encoding must not slip through as "some point".
    if (x963.size() != 65 || x963[0] != 0x04)
        return false;
    GroupPtr group(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1), EC_GROUP_free);
    if (!group)
        return false;
    PointPtr point(EC_POINT_new(group.get()), EC_POINT_free);
    if (!point || EC_POINT_oct2point(group.get(), point.get(), x963.data(), x963.size(), nullptr) != 1)
        return false;
    return EC_POINT_is_at_infinity(group.get(), point.get()) == 0
        && EC_POINT_is_on_curve(group.get(), point.get(), nullptr) == 1;
}

std::optional<SecretKey> ecdhP256(const P256PrivateKey& privateKey, std::span<const std::uint8_t> peerX963)
{
    PkeyPtr peer = peerKey(peerX963);
    if (!peer || !privateKey.evpKey())
        return std::nullopt;
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new(privateKey.evpKey(), nullptr), EVP_PKEY_CTX_free);
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) != 1)
        return std::nullopt;
    // Asked without a buffer, OpenSSL only reports the length; a mismatch stops here, before
    // anything is written into the fixed-size secret.
    std::size_t len = 0;
    if (EVP_PKEY_derive(ctx.get(), nullptr, &len) != 1 || len != SecretKey::size)
        return std::nullopt;
    SecretKey secret;
    // len goes in as the room available and comes back as the bytes written, hence the second
    // check.
    if (EVP_PKEY_derive(ctx.get(), secret.mutableBytes().data(), &len) != 1 || len != SecretKey::size)
        return std::nullopt;
    return secret;
}

} // namespace tavro
