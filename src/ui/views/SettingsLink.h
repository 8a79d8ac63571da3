#pragma once
// A presenter's tie to the user's settings: those of the model it is
// attached to (none before), and the keys whose changes it shows.

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace tavro {

class AppModel;
class UserDefaults;

class SettingsLink {
public:
    // Follows the settings of `model` (nullptr: none), calling onChange with
    // the key of each write.
    void attach(AppModel* model, QObject* receiver, const std::function<void(const QString& key)>& onChange);
    // Null while attached to no model.
    UserDefaults* get() const { return defaults_.get(); }

private:
    std::shared_ptr<UserDefaults> defaults_;
    QMetaObject::Connection connection_;
};

} // namespace tavro
