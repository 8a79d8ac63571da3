#pragma once
// Runs a coroutine on an io_context until nothing is left to do, in the
// test's own thread, and hands back its result or rethrows its exception.
// (asio::use_future completes from another thread, too late for a check.)

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include <exception>
#include <optional>
#include <stdexcept>

namespace tavro::test {

template <typename T> T runToEnd(asio::io_context& io, asio::awaitable<T> task)
{
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    asio::co_spawn(io, std::move(task), [&](std::exception_ptr e, T v) {
        done = true;
        error = e;
        if (!e)
            value.emplace(std::move(v));
    });
    io.restart();
    io.run();
    if (!done)
        throw std::runtime_error("the coroutine is still waiting");
    if (error)
        std::rethrow_exception(error);
    return std::move(*value);
}

inline void runToEnd(asio::io_context& io, asio::awaitable<void> task)
{
    std::exception_ptr error;
    bool done = false;
    asio::co_spawn(io, std::move(task), [&](std::exception_ptr e) {
        done = true;
        error = e;
    });
    io.restart();
    io.run();
    if (!done)
        throw std::runtime_error("the coroutine is still waiting");
    if (error)
        std::rethrow_exception(error);
}

} // namespace tavro::test
