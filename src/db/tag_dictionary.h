#pragma once

#include <QHash>
#include <QString>
#include <vector>

namespace lintavo {

// One row of the tag dictionary: the id that names a stored line, the element
// name of a registry answer (or a channel kind) and its Russian description.
struct TTag
{
    int id = 0;
    QString name;
    QString info;
};

// The tag dictionary, filled once at start-up in the order the rows come and
// fixed for the run. Names match exactly (case-sensitive); with duplicate names
// the first loaded wins.
class TagDictionary
{
public:
    void assign(std::vector<TTag> tags);
    int findTagId(const QString &name) const;
    bool hasId(int id) const;
    int count() const { return int(m_tags.size()); }

private:
    std::vector<TTag> m_tags;
    QHash<QString, int> m_index; // name -> id of the first entry with that name
};

} // namespace lintavo
