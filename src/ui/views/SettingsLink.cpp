/*
 * Connects a presenter to the settings of its model, replacing the previous connection; the shared
 * pointer keeps those settings alive while they are followed.
 */
#include "SettingsLink.h"

#include "platform/UserDefaults.h"
#include "state/AppModel.h"

namespace tavro {

void SettingsLink::attach(AppModel* model, QObject* receiver, const std::function<void(const QString& key)>& onChange)
{
    QObject::disconnect(connection_);
    defaults_ = model ? model->sharedDefaults() : nullptr;
    if (defaults_)
        connection_ = QObject::connect(defaults_.get(), &UserDefaults::valueChanged, receiver, onChange);
}

} // namespace tavro
