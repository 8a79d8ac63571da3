#pragma once
// The session's one way into the model (shared by its two source files).

#include "platform/MainThread.h"
#include "sync/SyncSession.h"
#include "sync/WireError.h"

#include <type_traits>

namespace tavro {

// Not a coroutine itself, and fn comes by reference: GCC 12 mishandles
// temporaries with destructors inside a co_await full-expression, so callers
// name their function first and nothing but the awaitable is temporary.
template <class F>
asio::awaitable<std::invoke_result_t<std::decay_t<F>&, AppModel&>> SyncSession::onModel(F&& fn, bool always)
{
    using R = std::invoke_result_t<std::decay_t<F>&, AppModel&>;
    auto call = [self = shared_from_this(), fn = std::decay_t<F>(std::forward<F>(fn)), always]() mutable -> R {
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
    return onMain(std::move(call));
}

} // namespace tavro
