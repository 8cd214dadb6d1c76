#pragma once

#include "db/lookup_database.h"

#include <QAbstractTableModel>
#include <QStringList>
#include <array>
#include <vector>

namespace lintavo {

// The rows a result grid shows: three fixed columns (gtin, info, param2)
// that exist from the start, whatever the statements do. A failed display
// empties the rows and keeps the columns, so the user's column order and
// widths stay with the grid.
class LinesModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    static constexpr int kColumns = 3;
    // The most characters of a value a cell shows.
    static constexpr qsizetype kMaxShown = 2000;

    // valueTitle and descriptionTitle are the titles of columns 1 and 2.
    LinesModel(const QString &valueTitle, const QString &descriptionTitle,
               QObject *parent = nullptr);

    using Row = DisplayRow; // gtin, info, param2
    static_assert(std::tuple_size_v<Row> == kColumns);

    void setRows(std::vector<Row> rows);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // Qt::UserRole gives the column's field name, which names it in the saved layout.
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    QStringList m_titles;
    std::vector<Row> m_rows;
};

} // namespace lintavo
