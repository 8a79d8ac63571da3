#pragma once
// The bridge from network and worker threads to the Qt main thread, where all
// application state lives. One hop per call: the function runs on the main
// thread and its result (or exception) comes back to the caller.

#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <chrono>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace tavro {

// True on the thread that runs the Qt application's event loop.
bool isMainThread();

// Queues fn to run on the main thread's event loop and returns at once.
void postToMain(std::function<void()> fn);

// Main thread, while other threads wind down (quit, tear-down): runs what
// they queue here until done() holds or the deadline passes. Returns done().
bool serveMainThreadUntil(const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline);

// Runs fn on the main thread and waits for its result. Runs it directly when
// already there (waiting for ourselves would never end).
template <class F> auto callOnMain(F&& fn) -> std::invoke_result_t<F&>
{
    using R = std::invoke_result_t<F&>;
    if (isMainThread())
        return fn();
    auto promise = std::make_shared<std::promise<R>>();
    auto future = promise->get_future();
    postToMain([promise, &fn]() {
        try {
            if constexpr (std::is_void_v<R>) {
                fn();
                promise->set_value();
            } else {
                promise->set_value(fn());
            }
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    });
    return future.get();
}

namespace detail {
template <class R> struct MainResult {
    std::optional<std::conditional_t<std::is_void_v<R>, char, R>> value;
    std::exception_ptr error;
};

template <class R, class F> void runAndStore(MainResult<R>& result, F& fn) noexcept
{
    try {
        if constexpr (std::is_void_v<R>) {
            fn();
            result.value.emplace('\0');
        } else {
            result.value.emplace(fn());
        }
    } catch (...) {
        result.error = std::current_exception();
    }
}

} // namespace detail

namespace detail {
template <class R, class F> asio::awaitable<R> mainHop(std::shared_ptr<MainResult<R>> shared, std::shared_ptr<F> fnPtr)
{
    // The handler carries fn's exception, so co_await rethrows it here. The
    // initiation captures by reference only (see onMain).
    co_await asio::async_initiate<decltype(asio::use_awaitable), void(std::exception_ptr)>(
        [&](auto handler) {
            auto back = asio::get_associated_executor(handler);
            auto h = std::make_shared<decltype(handler)>(std::move(handler));
            postToMain([shared, fnPtr, h, back]() {
                runAndStore<R>(*shared, *fnPtr);
                asio::post(back, [h, error = shared->error]() mutable { std::move (*h)(error); });
            });
        },
        asio::use_awaitable);
    if constexpr (!std::is_void_v<R>) {
        R value = std::move(*shared->value);
        co_return value;
    }
}
} // namespace detail

// co_await onMain(fn): runs fn on the main thread, then resumes the coroutine
// on its own executor with fn's result. The network thread is never blocked.
//
// The GCC 12 rule, for this hop and every one built on it: GCC 12 destroys
// temporaries with destructors in a co_await full-expression twice. So a hop
// is a plain function that takes fn by reference and makes nothing temporary
// but the awaitable it returns, and callers name fn first
// (auto step = [..] {..}; co_await onMain(std::move(step));), never pass a
// lambda temporary whose captures own something. GCC 12 also loses values
// with destructors on their way out of an awaited coroutine: the hops that
// return nothing pass their results through what fn captures.
template <class F> auto onMain(F&& fn) -> asio::awaitable<std::invoke_result_t<std::decay_t<F>&>>
{
    using Fn = std::decay_t<F>;
    using R = std::invoke_result_t<Fn&>;
    auto shared = std::make_shared<detail::MainResult<R>>();
    auto fnPtr = std::make_shared<Fn>(std::forward<F>(fn));
    return detail::mainHop<R, Fn>(std::move(shared), std::move(fnPtr));
}

} // namespace tavro
