#pragma once
// Phones attached by USB as a test lists them; the imports it was asked to
// start and stop are recorded.

#include "ui/panel/USBImportCardModel.h"

#include <string>
#include <vector>

namespace tavro::test {

class FixtureUSB : public USBImportSource {
public:
    std::vector<USBPhoneState> list;
    std::vector<std::string> started, stopped;
    std::vector<USBPhoneState> phones() const override { return list; }
    void startImport(const std::string& id) override { started.push_back(id); }
    void stopImport(const std::string& id) override { stopped.push_back(id); }
};

} // namespace tavro::test
