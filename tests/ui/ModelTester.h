#pragma once
// Checks a list model's signals and indexes for as long as the model lives:
//
//   watch(model);
//
// a fault (a row changed outside its begin/end, an index out of range)
// fails the test where it happens.

#include <QAbstractItemModel>
#include <QAbstractItemModelTester>

namespace tavro::test {

inline void watch(QAbstractItemModel& m)
{
    new QAbstractItemModelTester(&m, QAbstractItemModelTester::FailureReportingMode::Fatal, &m);
}

} // namespace tavro::test
