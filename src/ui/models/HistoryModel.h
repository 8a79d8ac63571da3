#pragma once
// The History page as one flat list: the syncs grouped by the calendar day
// of the user's time zone (newest day first, newest sync first within a day,
// equal times in the history's order), each sync followed, while it is open,
// by its files (at most 500) or by the line saying there is no file list.
//
// A sync's row is known by its entry id and how many entries before it carry
// the same id, so two entries with one id are two rows and each keeps its own
// open state.

#include "BridgedListModel.h"
#include "state/Records.h"
#include "ui/views/ModelLink.h"

#include <QDate>
#include <QSet>
#include <QString>
#include <QTimeZone>
#include <QtQml/qqmlregistration.h>

#include <filesystem>
#include <functional>
#include <vector>

namespace tavro {

class AppModel;

// One day of the history: its entries newest first.
struct HistoryDay {
    QDate day;
    std::vector<const HistoryEntry*> entries;
};
std::vector<HistoryDay> groupHistoryByDay(const std::vector<HistoryEntry>& history, const QTimeZone& zone);
// "Today", "Yesterday", else the long date.
QString historyDayTitle(QDate day, QDate today);

struct HistoryRowData {
    enum class Kind { sync, file, noFiles };
    QString key;
    Kind kind = Kind::sync;
    QString dayTitle;
    bool firstOfDay = false; // the day's title stands above this row
    // a sync
    QString timeText;
    QString countText;
    QString detailText;
    // The detail line in two: the device's name (shortened when the row is
    // narrow) and what follows it, from its " · " on (always shown whole).
    QString detailName;
    QString detailFigures;
    QString bytesText;
    bool expanded = false;
    // a file
    QString name;
    QString symbol;
    QString sizeText;
    QString filePath; // empty when the file went only to the photo library
    bool operator==(const HistoryRowData&) const = default;
};

class HistoryModel : public tavro::BridgedListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool empty READ empty NOTIFY emptyChanged)
public:
    static constexpr std::size_t kMaxFiles = 500;

    enum Role {
        KeyRole = Qt::UserRole + 1,
        KindRole, // "sync", "file", "noFiles"
        DayTitleRole,
        FirstOfDayRole,
        TimeTextRole,
        CountTextRole,
        DetailTextRole,
        DetailNameRole,
        DetailFiguresRole,
        BytesTextRole,
        ExpandedRole,
        NameRole,
        SymbolRole,
        SizeTextRole,
        FilePathRole,
    };

    explicit HistoryModel(QObject* parent = nullptr);
    explicit HistoryModel(AppModel& model, const QTimeZone& zone = QTimeZone::systemTimeZone(),
                          QObject* parent = nullptr);

    void setTimeZone(const QTimeZone& zone);
    // What "Show in Finder" calls; the desktop's file manager unless a test says otherwise.
    void setRevealer(std::function<void(const std::filesystem::path&)> reveal) { reveal_ = std::move(reveal); }
    // No sync at all: the page shows "No History Yet".
    bool empty() const;

    const std::vector<HistoryRowData>& rows() const { return rows_; }

    // Opens or closes the sync of the row.
    Q_INVOKABLE void setExpanded(int row, bool expanded);
    Q_INVOKABLE void toggle(int row);
    // Closes every sync (the page was left: a page shown again starts closed).
    Q_INVOKABLE void collapseAll();
    // Shows the filed copy of the row's file in the file manager.
    Q_INVOKABLE void reveal(int row) const;
    // Works the rows out again ("Today" becomes "Yesterday" at midnight).
    Q_INVOKABLE void refresh() override;

signals:
    void emptyChanged();

private:
    static const ListRoles<HistoryRowData>& roles();
    std::vector<HistoryRowData> rows_;
    void followed(AppModel* model) override;
    std::vector<HistoryRowData> makeRows(const AppModel& m) const;

    ModelLink indexLink_;
    QTimeZone zone_ = QTimeZone::systemTimeZone();
    std::function<void(const std::filesystem::path&)> reveal_;
    QSet<QString> expanded_;
    bool empty_ = true;
};

} // namespace tavro
