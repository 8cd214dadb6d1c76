#pragma once

#include "db/database_target.h"
#include "db/tag_dictionary.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace lintavo {

// The statements of an SQL script, without comments or the separating
// semicolons; a semicolon or "--" inside a quoted text stays part of it.
QStringList splitSqlScript(const QString &script);

// The statements that make the program's tables, indexes and tag dictionary
// in an empty or partly made database of the given kind, from the schema and
// tag files the build's data.db is made from. Each may run again without
// effect: tables and indexes are made only when missing, a tag only when its
// id is free. The caller runs them in one transaction.
QStringList schemaStatements(DatabaseTarget::Kind kind);

// The rows of the tag dictionary the build's data.db is made from, whose
// names start with prefix (all for an empty one). Raises Error when the
// file cannot be read.
std::vector<TTag> builtTags(const QString &prefix = {});

} // namespace lintavo
