#pragma once

#include "db/lookup_database.h"

#include <QElapsedTimer>
#include <QSqlQueryModel>

// A stored code's display as the main window does it — the lookup's count,
// both grids' models filled from one snapshot, the date stamp — timed in ms.
inline double timeDisplay(lintavo::LookupDatabase &db, const QString &code)
{
    using lintavo::LineTable;
    QElapsedTimer t;
    t.start();
    db.CountLines(code);
    QSqlQueryModel data;
    QSqlQueryModel item;
    db.beginSnapshot();
    data.setQuery(db.SelectLines(LineTable::Data, code));
    item.setQuery(db.SelectLines(LineTable::Item, code));
    for (QSqlQueryModel *m : {&data, &item}) {
        while (m->canFetchMore())
            m->fetchMore();
        for (int row = 0; row < m->rowCount(); ++row)
            for (int col = 0; col < 3; ++col)
                (void)m->data(m->index(row, col));
    }
    db.endSnapshot();
    db.StampViewed(code);
    return double(t.nsecsElapsed()) / 1e6;
}
