#pragma once

#include <QString>

namespace lintavo {

// One line of an answer from any source: the tag name that names it and its
// value. The database stores it under the tag's id.
struct TaggedLine
{
    QString tag;
    QString value;

    bool operator==(const TaggedLine &) const = default;
};

} // namespace lintavo
