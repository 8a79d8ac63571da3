#pragma once
// A single-shot timer on an Asio executor: fn runs there once the delay has
// passed. Cancelling cannot stop a completion Asio has already queued, so fn
// may still run just after cancel(); its owner decides whether it still counts.

#include "platform/Timer.h"

#include <asio/any_io_executor.hpp>

#include <functional>
#include <memory>

namespace tavro {

using ExecutorTimerFactory = std::function<std::unique_ptr<SingleShotTimer>(const asio::any_io_executor&)>;

std::unique_ptr<SingleShotTimer> makeSteadyTimer(const asio::any_io_executor& executor);

} // namespace tavro
