#pragma once

#include "offimport/import_store.h"
#include "offimport/off_import.h"

#include <QElapsedTimer>
#include <QHash>
#include <QString>

#include <functional>
#include <vector>

namespace lintavo {

// Stores products in transactions of at most productsPerTransaction of them
// and a quarter of a second, a chunk of distinct codes at a time, counting
// what each transaction stored once it is committed: a commit the disk
// refuses stored none of it.
class TransactionalStore
{
public:
    // A transaction ends after this long, however few products it holds: a
    // lookup in the window waits at most about this for its turn to write.
    static constexpr qint64 kLongestTransactionMs = 250;
    // The most products given to the database at once.
    static constexpr size_t kChunk = 500;

    TransactionalStore(ImportStore &store, ImportSummary &summary, int productsPerTransaction);

    // The products are moved from, gathered into chunks of distinct codes
    // whatever the pieces they came in; a stop ends it between transactions.
    void store(std::vector<ImportedProduct> &products, const std::function<bool()> &stopped);
    // Stores what has been gathered (unless stopped) and commits.
    void commit(const std::function<bool()> &stopped);
    void rollback();

private:
    bool storeChunk(const std::function<bool()> &stopped);
    size_t gather(std::vector<ImportedProduct> &products, size_t from);
    void count();

    ImportStore &m_store;
    ImportSummary &m_summary;
    int m_productsPerTransaction;
    bool m_open = false;
    int m_inThisTransaction = 0;
    qint64 m_pendingStored = 0;
    qint64 m_pendingReplaced = 0;
    QElapsedTimer m_age;
    std::vector<ImportedProduct> m_chunk;
    std::vector<ImportStore::Outcome> m_outcomes;
    QHash<QString, size_t> m_seen;
};

} // namespace lintavo
