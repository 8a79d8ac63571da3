/*
 * Delegates to OpenSSL, so callers need not include its headers.
 */
#include "SecureWipe.h"

#include <openssl/crypto.h>

namespace tavro {

void secureWipe(void* data, std::size_t size) { OPENSSL_cleanse(data, size); }

} // namespace tavro
