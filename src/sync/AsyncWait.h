#pragma once
// Waiting for a condition that another thread makes true, without blocking a
// thread: the waiter registers a resume function under the condition's mutex,
// the waker takes it under the same mutex and calls it after unlocking. The
// coroutine resumes on its own executor.

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace tavro::detail {

template <typename Ready> asio::awaitable<void> waitUntil(std::mutex& mutex, std::function<void()>& slot, Ready ready)
{
    co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
        [&](auto handler) {
            auto executor = asio::get_associated_executor(handler);
            auto held = std::make_shared<decltype(handler)>(std::move(handler));
            std::function<void()> resume = [held, executor] {
                asio::post(executor, [held]() mutable { std::move (*held)(); });
            };
            std::unique_lock lock(mutex);
            if (ready()) {
                lock.unlock();
                resume();
                return;
            }
            slot = std::move(resume);
        },
        asio::use_awaitable);
}

} // namespace tavro::detail
