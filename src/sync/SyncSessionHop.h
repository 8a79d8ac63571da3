#pragma once
// The session's one way into the model (shared by its two source files).

#include "platform/MainThread.h"
#include "sync/SyncSession.h"
#include "sync/WireError.h"

#include <type_traits>

namespace tavro {

template <class F>
asio::awaitable<std::invoke_result_t<F&, AppModel&>> SyncSession::onModel(F fn, bool always)
{
    using R = std::invoke_result_t<F&, AppModel&>;
    auto self = shared_from_this();
    auto call = [self, fn = std::move(fn), always]() mutable -> R {
        AppModel* model = self->ctx_.model.data();
        if constexpr (std::is_void_v<R>) {
            if (!model && always)
                return;
        }
        // A removed phone changes nothing more; a vanished model ends the session.
        if (!model || (self->removed_ && !always))
            throw WireError::closed();
        return fn(*model);
    };
    if constexpr (std::is_void_v<R>)
        co_await onMain(std::move(call));
    else
        co_return co_await onMain(std::move(call));
}

} // namespace tavro
