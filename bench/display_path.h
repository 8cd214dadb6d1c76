#pragma once

#include "db/lookup_database.h"

#include <QElapsedTimer>

// A stored code's display as the main window does it — the lookup's count,
// both tables read in one snapshot into the grids' rows, the date stamp —
// timed in ms.
inline double timeDisplay(lintavo::LookupDatabase &db, const QString &code)
{
    QElapsedTimer t;
    t.start();
    db.countLines(code);
    lintavo::StoredCode stored = db.readCode(code);
    std::vector<lintavo::DisplayRow> rows;
    for (auto *lines : {&stored.company, &stored.item}) {
        for (lintavo::StoredLine &line : *lines)
            rows.push_back({code, std::move(line.description), std::move(line.value)});
    }
    db.stampViewed(code);
    return double(t.nsecsElapsed()) / 1e6;
}
