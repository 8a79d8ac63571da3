#pragma once
// co_await offload(pool, fn): runs fn on a worker pool (disk and CPU-heavy
// work), then resumes the coroutine on its own executor, rethrowing fn's
// exception. The network threads never wait on a disk. fn returns nothing:
// results travel through what it captures (the GCC 12 rule at onMain, in
// platform/MainThread.h, which these hops follow).

#include "platform/MainThread.h"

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

// Coroutines here take shared_ptrs and await one initiation whose function
// captures by reference, so nothing temporary has a destructor (see onMain).
template <class Executor, class F> asio::awaitable<void> offloadTask(Executor pool, std::shared_ptr<F> fn)
{
    co_await asio::async_initiate<decltype(asio::use_awaitable), void(std::exception_ptr)>(
        [&](auto handler) {
            auto back = asio::get_associated_executor(handler);
            auto h = std::make_shared<decltype(handler)>(std::move(handler));
            asio::post(pool, [fn, h, back]() {
                std::exception_ptr error;
                try {
                    (*fn)();
                } catch (...) {
                    error = std::current_exception();
                }
                asio::post(back, [h, error]() mutable { std::move (*h)(error); });
            });
        },
        asio::use_awaitable);
}

// The main-thread step, then (when it returns true) the pool's, each handing
// on to the next without coming back to the coroutine in between.
template <class Executor, class M, class W>
asio::awaitable<void> mainThenPoolTask(Executor pool, std::shared_ptr<M> onMainFn, std::shared_ptr<W> onPoolFn)
{
    co_await asio::async_initiate<decltype(asio::use_awaitable), void(std::exception_ptr)>(
        [&](auto handler) {
            auto back = asio::get_associated_executor(handler);
            auto h = std::make_shared<decltype(handler)>(std::move(handler));
            auto finish = [h, back](std::exception_ptr error) {
                asio::post(back, [h, error]() mutable { std::move (*h)(error); });
            };
            postToMain([onMainFn, onPoolFn, pool, finish]() {
                bool next = false;
                try {
                    next = (*onMainFn)();
                } catch (...) {
                    finish(std::current_exception());
                    return;
                }
                if (!next) {
                    finish(nullptr);
                    return;
                }
                asio::post(pool, [onPoolFn, finish]() {
                    std::exception_ptr error;
                    try {
                        (*onPoolFn)();
                    } catch (...) {
                        error = std::current_exception();
                    }
                    finish(error);
                });
            });
        },
        asio::use_awaitable);
}

} // namespace detail

// co_await mainThenPool(pool, first, then): first() on the main thread; when
// it returns true, then() on the pool, posted from the main thread; then the
// coroutine resumes on its own executor, rethrowing the first exception. Two
// hops where going back to the coroutine in between would take four.
template <class Executor, class M, class W>
asio::awaitable<void> mainThenPool(const Executor& pool, M&& first, W&& then)
{
    static_assert(std::is_same_v<std::invoke_result_t<std::decay_t<M>&>, bool>, "first says whether then runs");
    static_assert(std::is_void_v<std::invoke_result_t<std::decay_t<W>&>>, "then returns through captures");
    Executor target = pool;
    auto m = std::make_shared<std::decay_t<M>>(std::forward<M>(first));
    auto w = std::make_shared<std::decay_t<W>>(std::forward<W>(then));
    return detail::mainThenPoolTask(std::move(target), std::move(m), std::move(w));
}

// fn returns nothing: results travel through what it captures.
template <class Executor, class F> asio::awaitable<void> offload(const Executor& pool, F&& fn)
{
    static_assert(std::is_void_v<std::invoke_result_t<std::decay_t<F>&>>, "offload returns through captures");
    Executor target = pool;
    auto shared = std::make_shared<std::decay_t<F>>(std::forward<F>(fn));
    return detail::offloadTask(std::move(target), std::move(shared));
}

// The same hop to the Qt main thread.
template <class F> asio::awaitable<void> toMainThread(F&& fn)
{
    static_assert(std::is_void_v<std::invoke_result_t<std::decay_t<F>&>>, "the hop returns through captures");
    return onMain(std::forward<F>(fn));
}

} // namespace tavro
