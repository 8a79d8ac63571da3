/*
 * Draws random bytes from OpenSSL and UUID text from Qt.
 */
#include "SecureRandom.h"

#include <openssl/rand.h>

#include <QUuid>

namespace tavro {

bool secureRandomFill(std::span<std::uint8_t> out)
{
    if (out.empty())
        return true;
    // RAND_bytes returns 1 on success; 0 and -1 both become false.
    return RAND_bytes(out.data(), static_cast<int>(out.size())) == 1;
}

std::string randomUUIDString() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString(); }

} // namespace tavro
