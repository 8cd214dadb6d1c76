#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <array>
#include <vector>

class QSqlQuery;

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

    // valueTitle and descriptionTitle are the titles of columns 1 and 2.
    LinesModel(const QString &valueTitle, const QString &descriptionTitle,
               QObject *parent = nullptr);

    // Takes the rows of an active query (gtin, info, param2); an inactive
    // query leaves no rows.
    void setRows(QSqlQuery &query);
    void clearRows();

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // Qt::UserRole gives the column's field name, which names it in the saved layout.
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    void replaceRows(std::vector<std::array<QString, kColumns>> rows);

    QStringList m_titles;
    std::vector<std::array<QString, kColumns>> m_rows;
};

} // namespace lintavo
