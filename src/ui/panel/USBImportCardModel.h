#pragma once
// The USB import card: what it shows for one attached phone, and the narrow
// view of the USB importer that it needs (so the card can be shown and tested
// without a camera).

#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavro {

// One attached phone as the card sees it.
struct USBPhoneState {
    std::string id;
    std::string name;
    bool ready = false;
    std::int64_t total = 0;
    std::int64_t newCount = 0;
    std::int64_t newBytes = 0;
    bool importing = false;
    std::int64_t done = 0;
    std::int64_t imported = 0;
    // Files the current or last run set out to handle (fixed at its start).
    std::int64_t runCount = 0;
    double bytesPerSecond = 0;
    std::optional<std::string> current;
    std::optional<std::string> message;
};

struct USBCardTexts {
    enum class Action { none, progress, importButton };
    QString title;
    QString subtitle;
    Action action = Action::none;
    double value = 0;
    double total = 1;
    QString current;
    QString speedText; // empty at speed 0
    QString importTitle;
    QString message; // empty when there is none
    bool operator==(const USBCardTexts&) const = default;
};

USBCardTexts usbCardTexts(const USBPhoneState& phone);

// The phones attached by USB and the two things the card can do with them.
class USBImportSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual std::vector<USBPhoneState> phones() const = 0;
    virtual void startImport(const std::string& phoneID) = 0;
    // Cancels the running import of the phone; nothing happens without one.
    virtual void stopImport(const std::string& phoneID) = 0;

signals:
    void phonesChanged();
};

} // namespace tavro
