#pragma once

#include "db/database_target.h"

#include <QSqlDatabase>

namespace lintavo {

// Codes an older program stored in another form than their one form
// (codes/gtin.h canonicalCode: a 12-digit UPC-A, a GTIN-14 with indicator
// 0, an unexpanded UPC-E, an EAN-8 padded with zeros) move to it: their
// lines, viewed dates and origin go with them. Where both forms hold lines,
// the form viewed last keeps its lines and the other's go (a tie keeps the
// one form's). Each piece of codes is one transaction, and the database
// remembers (import_state) when every code is in its form: a run that was
// stopped halfway is finished by the next, and a database that has been
// brought over is not read again. The database must have its later tables.
struct CodeFormReport
{
    int moved = 0;   // codes whose lines moved to the one form
    int dropped = 0; // codes whose lines lost to the one form's newer ones
    bool done = false;
};
// Raises DatabaseError when a statement fails; what was committed stays.
CodeFormReport moveCodesToOneForm(const QSqlDatabase &db, DatabaseTarget::Kind kind);

// The same, its failure only logged (a database opened read-only, or held
// by another writer, is brought over at a later open).
void bringCodesToOneForm(const QSqlDatabase &db, DatabaseTarget::Kind kind);

} // namespace lintavo
