#pragma once
// The session's one way into the model (shared by its two source files).

#include "state/AppModel.h"
#include "sync/Offload.h"
#include "sync/SyncSession.h"
#include "sync/WireError.h"

#include <type_traits>

namespace tavro {

// Not a coroutine itself, and fn comes by reference: callers name their
// function first (the GCC 12 rule at onMain, platform/MainThread.h).
template <class F> auto SyncSession::modelCall(F&& fn, bool always)
{
    using R = std::invoke_result_t<std::decay_t<F>&, AppModel&>;
    return [self = shared_from_this(), fn = std::decay_t<F>(std::forward<F>(fn)), always]() mutable -> R {
        AppModel* model = self->ctx_.model.data();
        if (!model && always)
            return R();
        // A removed phone changes nothing more; a vanished model ends the session.
        if (!model || (self->removed_ && !always))
            throw WireError::closed();
        return fn(*model);
    };
}

template <class F> asio::awaitable<void> SyncSession::onModel(F&& fn, bool always)
{
    static_assert(std::is_void_v<std::invoke_result_t<std::decay_t<F>&, AppModel&>>,
                  "model calls return through captures");
    return toMainThread(modelCall(std::forward<F>(fn), always));
}

template <class F> void SyncSession::postToModel(F&& fn)
{
    static_assert(std::is_void_v<std::invoke_result_t<std::decay_t<F>&, AppModel&>>, "nobody waits for a result");
    postToMain([call = modelCall(std::forward<F>(fn), false)]() mutable {
        try {
            call();
        } catch (const WireError&) {
            // A removed phone or a vanished model: nothing more to tell.
        }
    });
}

} // namespace tavro
