// Reads frames from arbitrary bytes, delivered in small pieces, until the
// stream ends: only whole frames, then closed or frameTooLarge.

#include "sync/FramedConnection.h"
#include "sync/MemoryPipe.h"
#include "sync/WireConstants.h"
#include "sync/WireError.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    asio::io_context io;
    auto pipe = tavro::makeMemoryPipe(io.get_executor());
    // The first byte, still sent as data, also sets the piece size, 1 to 7: 10 gives 1 + 10 % 7 =
    // 4. Empty input has no byte to read.
    pipe.a->setMaxReadChunk(size > 0 ? 1 + data[0] % 7 : 1);
    bool ended = false;
    // Stream and bytes are parameters, not captures: the coroutine keeps its own, while the lambda
    // is gone before io.run() resumes it.
    asio::co_spawn(
        io,
        [](std::shared_ptr<tavro::MemoryStream> phone, tavro::Bytes bytes) -> asio::awaitable<void> {
            co_await phone->writeAll(bytes);
            phone->shutdownWrite();
        }(pipe.b, tavro::Bytes(data, data + size)),
        asio::detached);
    asio::co_spawn(
        io,
        [](std::shared_ptr<tavro::MemoryStream> mac, bool& ended) -> asio::awaitable<void> {
            tavro::FramedConnection conn(mac);
            try {
                // Only an exception leaves this loop.
                for (;;) {
                    const auto body = co_await conn.readFrameInPlace();
                    if (body.size() > tavro::wire::kMaxFrameLength)
                        std::abort();
                }
            } catch (const tavro::WireError& e) {
                if (e.kind() != tavro::WireError::Kind::closed && e.kind() != tavro::WireError::Kind::frameTooLarge)
                    std::abort();
                ended = true;
            }
        }(pipe.a, ended),
        asio::detached);
    io.run();
    // Still false if the reader was left waiting when the work ran out, or if it threw something
    // other than WireError, which detached drops.
    if (!ended)
        std::abort();
    return 0;
}
