#include "offimport/transactional_store.h"

namespace lintavo {

TransactionalStore::TransactionalStore(ImportStore &store, ImportSummary &summary,
                                       int productsPerTransaction)
    : m_store(store), m_summary(summary), m_productsPerTransaction(productsPerTransaction)
{
}

void TransactionalStore::store(std::vector<ImportedProduct> &products,
                               const std::function<bool()> &stopped)
{
    for (size_t from = 0; from < products.size();) {
        from = gather(products, from);
        if (m_chunk.size() < kChunk)
            return; // the rest waits for the next products
        if (!storeChunk(stopped))
            return;
    }
}

void TransactionalStore::commit(const std::function<bool()> &stopped)
{
    if (!m_chunk.empty())
        storeChunk(stopped);
    if (!m_open)
        return;
    m_store.commit();
    m_summary.stored += m_pendingStored;
    m_summary.replaced += m_pendingReplaced;
    m_pendingStored = m_pendingReplaced = 0;
    m_open = false;
    m_inThisTransaction = 0;
}

void TransactionalStore::rollback()
{
    if (m_open)
        m_store.rollback();
    m_open = false;
    m_chunk.clear();
    m_seen.clear();
}

// The chunk stored, in the transaction open or one begun for it; false when
// stopped before.
bool TransactionalStore::storeChunk(const std::function<bool()> &stopped)
{
    if (!m_open) {
        if (stopped())
            return false;
        m_store.begin();
        m_age.start();
        m_open = true;
    }
    m_store.store(m_chunk, m_outcomes);
    count();
    m_inThisTransaction += int(m_chunk.size());
    m_chunk.clear();
    m_seen.clear();
    if (m_inThisTransaction >= m_productsPerTransaction || m_age.elapsed() >= kLongestTransactionMs)
        commit(stopped);
    return true;
}

// Adds products from from to the chunk until it is full, its codes distinct:
// a code given twice keeps its newest document (the later one of equal age).
// Returns where the products not taken start.
size_t TransactionalStore::gather(std::vector<ImportedProduct> &products, size_t from)
{
    size_t to = from;
    for (; to < products.size() && m_chunk.size() < kChunk; ++to) {
        ImportedProduct &p = products[to];
        if (const auto at = m_seen.constFind(p.code); at != m_seen.cend()) {
            ++m_summary.unchanged;
            if (p.modified >= m_chunk[*at].modified)
                m_chunk[*at] = std::move(p);
            continue;
        }
        m_seen.insert(p.code, m_chunk.size());
        m_chunk.push_back(std::move(p));
    }
    return to;
}

void TransactionalStore::count()
{
    for (ImportStore::Outcome outcome : m_outcomes) {
        switch (outcome) {
        case ImportStore::Outcome::Stored:
            ++m_pendingStored;
            break;
        case ImportStore::Outcome::Replaced:
            ++m_pendingReplaced;
            break;
        case ImportStore::Outcome::Unchanged:
            ++m_summary.unchanged;
            break;
        case ImportStore::Outcome::OtherSource:
            ++m_summary.otherSource;
            break;
        }
    }
}

} // namespace lintavo
