#pragma once
// One row per paired phone, in the model's order, with what its card shows.
// Rows are updated in place, so a card's own state (a Sync Now caption)
// survives progress ticks, which are paced by a RefreshThrottle, and other
// phones coming and going.

#include "KeyedListModel.h"
#include "ui/views/RefreshThrottle.h"

#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace tavro {

class AppModel;

class DeviceCardsModel : public tavro::KeyedListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The bridge's deviceCards")
public:
    enum Role {
        DeviceIDRole = Qt::UserRole + 1,
        NameRole,
        SubtitleRole,
        ConnectedRole,
        ShowDotRole,
        BusyRole,
        ProgressRole, // a map of TransferProgressTexts
    };

    // pacer: paces the updates (see RefreshThrottle); nullptr: none.
    explicit DeviceCardsModel(AppModel& model, std::shared_ptr<RefreshPacer> pacer = {}, QObject* parent = nullptr);

    // Works the rows out again from the model (the last-sync texts age).
    Q_INVOKABLE void refresh();
    // An update that waits for its interval happens now.
    void flushRefresh() { throttle_.flush(); }

private:
    struct Row {
        QString key; // the device id
        QString name;
        QString subtitle;
        bool connected = false;
        bool showDot = false;
        bool busy = false;
        QVariantMap progress;
        bool operator==(const Row&) const = default;
    };
    static const ListRoles<Row>& roles();
    std::vector<Row> makeRows() const;

    AppModel& model_;
    std::vector<Row> rows_;
    RefreshThrottle throttle_;
};

} // namespace tavro
