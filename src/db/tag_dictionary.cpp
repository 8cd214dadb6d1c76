/*
 * Keeps the tags in loaded order beside a hash from name to id; assign replaces both together.
 */
#include "db/tag_dictionary.h"

#include <algorithm>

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

int TagDictionary::findTagId(const QString &name) const
{
    // -1 stands for an unknown name; readContact in answer_mapping.cpp compares with it.
    return m_index.value(name, -1);
}

bool TagDictionary::hasId(int id) const
{
    return std::any_of(m_tags.begin(), m_tags.end(),
                       [id](const TTag &tag) { return tag.id == id; });
}

} // namespace lintavo
