#include "db/tag_dictionary.h"

namespace lintavo {

void TagDictionary::assign(std::vector<TTag> tags)
{
    m_tags = std::move(tags);
    m_index.clear();
    m_index.reserve(qsizetype(m_tags.size()));
    for (const TTag &tag : m_tags)
        if (!m_index.contains(tag.name))
            m_index.insert(tag.name, tag.id);
}

int TagDictionary::FindTagId(const QString &name) const
{
    return m_index.value(name, -1);
}

} // namespace lintavo
