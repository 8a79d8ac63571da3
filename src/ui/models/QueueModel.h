#pragma once
// The Transfer Queue page: the items of every phone's live transfer, one
// phone's block after another (in the live map's order), newest item first
// within a block, each with its progress or outcome.
//
// A row is known by its phone, its item's hash and how many of that phone's
// items before it carry the same hash, so two items with one hash (one
// received, one answered as a duplicate) are two rows.

#include "BridgedListModel.h"
#include "state/LiveSession.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

namespace tavro {

class AppModel;

// The progress of a transferring item: received over size (a size below 1
// counts as 1); 0 when its upload is no longer in flight.
double queueFraction(const LiveSession& live, const LiveSession::Item& item);

struct QueueRowData {
    QString key;
    QString name;
    QString symbol; // "video" for ".mp4" (any case), else "photo"
    QString state;  // "transferring", "duplicate", "done", "failed"
    QString percentText;
    QString message; // the failure as the model stored it
    bool operator==(const QueueRowData&) const = default;
};

class QueueModel : public tavro::BridgedListModel {
    Q_OBJECT
    QML_ELEMENT
public:
    enum Role {
        KeyRole = Qt::UserRole + 1,
        NameRole,
        SymbolRole,
        StateRole,
        PercentTextRole,
        MessageRole,
    };

    explicit QueueModel(QObject* parent = nullptr);
    explicit QueueModel(AppModel& model, QObject* parent = nullptr);

    const std::vector<QueueRowData>& rows() const { return rows_; }

private:
    static const ListRoles<QueueRowData>& roles();
    std::vector<QueueRowData> rows_;
    void refresh() override;
    std::vector<QueueRowData> makeRows(const AppModel& m) const;
};

} // namespace tavro
