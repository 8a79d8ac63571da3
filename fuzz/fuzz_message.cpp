// Any frame body either decodes to a message that survives a round trip, or
// fails with the bad-message error; nothing else.

#include "sync/Message.h"
#include "sync/WireError.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        const tavro::Message m = tavro::Message::decode(std::span<const std::uint8_t>(data, size));
        const tavro::Message again = tavro::Message::decode(m.encode());
        if (!(again == m))
            std::abort();
    } catch (const tavro::WireError& e) {
        if (e.kind() != tavro::WireError::Kind::badMessage)
            std::abort();
    }
    return 0;
}
