#pragma once
// co_await offload(pool, fn): runs fn on a worker pool (disk and CPU-heavy
// work), then resumes the coroutine on its own executor with fn's result or
// exception. The network threads never wait on a disk.

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace tavro {

namespace detail {
template <class R>
struct OffloadResult {
    std::optional<std::conditional_t<std::is_void_v<R>, char, R>> value;
    std::exception_ptr error;
};

template <class Executor, class F>
asio::awaitable<std::invoke_result_t<F&>> offloadTask(Executor pool, F fn)
{
    using R = std::invoke_result_t<F&>;
    auto result = std::make_shared<detail::OffloadResult<R>>();
    co_await asio::async_initiate<decltype(asio::use_awaitable), void(std::exception_ptr)>(
        [&](auto handler) {
            auto back = asio::get_associated_executor(handler);
            auto h = std::make_shared<decltype(handler)>(std::move(handler));
            asio::post(pool, [result, h, back, fn = std::move(fn)]() mutable {
                try {
                    if constexpr (std::is_void_v<R>) {
                        fn();
                        result->value.emplace('\0');
                    } else {
                        result->value.emplace(fn());
                    }
                } catch (...) {
                    result->error = std::current_exception();
                }
                asio::post(back, [h, error = result->error]() mutable { std::move(*h)(error); });
            });
        },
        asio::use_awaitable);
    if constexpr (!std::is_void_v<R>)
        co_return std::move(*result->value);
}

} // namespace detail

// Not a coroutine itself, and everything by reference: GCC 12 mishandles
// temporaries with destructors inside a co_await full-expression, so callers
// name fn first and pass it by move.
template <class Executor, class F>
asio::awaitable<std::invoke_result_t<std::decay_t<F>&>> offload(const Executor& pool, F&& fn)
{
    return detail::offloadTask(Executor(pool), std::decay_t<F>(std::forward<F>(fn)));
}

} // namespace tavro
