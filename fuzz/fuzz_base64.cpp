// The strict decoder accepts exactly the canonical encodings.

#include "platform/Base64.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto decoded = tavro::base64Decode(text)) {
        // Encoding the result again must give the input byte for byte, so a decoder that let
        // nonzero spare bits through, taking "QR==" for "QQ==", aborts here.
        if (tavro::base64Encode(*decoded) != text)
            std::abort();
    }
    if (const auto decoded = tavro::base64UrlDecode(text)) {
        if (tavro::base64UrlEncode(*decoded) != text)
            std::abort();
    }
    // The other direction: whatever the bytes, even none, their encoding must decode.
    const auto roundTrip = tavro::base64Decode(tavro::base64Encode(std::span(data, size)));
    if (!roundTrip || *roundTrip != tavro::Bytes(data, data + size))
        std::abort();
    return 0;
}
