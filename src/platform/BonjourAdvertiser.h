#pragma once
// ServiceAdvertiser over the Avahi daemon: a threaded poll, one client and
// one entry group. Without a daemon this logs once and waits quietly: when a
// daemon appears later, the record is published then.

#include "platform/ServiceAdvertiser.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tavro {

class BonjourAdvertiser final : public ServiceAdvertiser {
public:
    using LogFn = std::function<void(std::string_view)>;

    // logInfo and logError receive the few lines worth telling (platform code
    // must not reach the app's log itself).
    BonjourAdvertiser(LogFn logInfo, LogFn logError);
    ~BonjourAdvertiser() override;
    BonjourAdvertiser(const BonjourAdvertiser&) = delete;
    BonjourAdvertiser& operator=(const BonjourAdvertiser&) = delete;

    void advertise(const ServiceRecord& record) override;

    // The name actually published (after renames on a clash); empty until then.
    std::string publishedName() const;

    struct State;

private:
    std::unique_ptr<State> state_;
};

// The TXT strings of a record, "key=value" each, in order.
std::vector<std::string> txtStrings(const ServiceRecord& record);

} // namespace tavro
