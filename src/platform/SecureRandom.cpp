#include "SecureRandom.h"

#include <openssl/rand.h>

#include <QUuid>

namespace tavro {

bool secureRandomFill(std::span<std::uint8_t> out)
{
    if (out.empty())
        return true;
    return RAND_bytes(out.data(), static_cast<int>(out.size())) == 1;
}

std::optional<std::vector<std::uint8_t>> secureRandomBytes(std::size_t count)
{
    std::vector<std::uint8_t> bytes(count);
    if (!secureRandomFill(bytes))
        return std::nullopt;
    return bytes;
}

std::string randomUUIDString()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
}

} // namespace tavro
