#pragma once
// The main window's pages over a model in a temporary HOME, in an English
// (US) locale, with dates written as UTC wall-clock times.

#include "ModelTester.h"
#include "UiFixture.h"

#include <QAbstractItemModel>
#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

#include <ostream>
#include <string>
#include <vector>

// Readable QStrings in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace tavro::test {

inline Date utc(int y, int mo, int d, int h, int mi, int s = 0)
{
    return Date(
        std::chrono::milliseconds(QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc()).toMSecsSinceEpoch()));
}

inline HistoryEntry historyEntry(const std::string& id, Date date, std::optional<Date> startedAt = {},
                                 std::optional<std::string> via = {})
{
    HistoryEntry e;
    e.id = id;
    e.date = date;
    e.deviceID = "p1";
    e.deviceName = "Pixel";
    e.photos = 3;
    e.videos = 1;
    e.bytes = 4'000'000;
    e.startedAt = startedAt;
    e.via = via;
    return e;
}

// One value of a role for every row of a list model.
inline std::vector<QString> column(const QAbstractItemModel& m, const char* role)
{
    const int r = m.roleNames().key(role, -1);
    std::vector<QString> out;
    for (int i = 0; i < m.rowCount(); ++i)
        out.push_back(m.data(m.index(i, 0), r).toString());
    return out;
}

class PaneFixture : public UiFixture {
protected:
    void SetUp() override
    {
        UiFixture::SetUp();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void TearDown() override { QLocale::setDefault(savedLocale); }

    QLocale savedLocale;
};

} // namespace tavro::test
