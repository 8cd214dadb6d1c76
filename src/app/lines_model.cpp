#include "app/lines_model.h"

namespace lintavo {

namespace {

const std::array<QString, LinesModel::kColumns> kFieldNames = {
    QStringLiteral("gtin"), QStringLiteral("info"), QStringLiteral("param2")};

} // namespace

LinesModel::LinesModel(const QString &valueTitle, const QString &descriptionTitle, QObject *parent)
    : QAbstractTableModel(parent), m_titles{QString(), valueTitle, descriptionTitle}
{
}

void LinesModel::setRows(std::vector<Row> rows)
{
    // Rows are removed and inserted, never reset: a reset would drop the
    // header's section sizes and order.
    if (!m_rows.empty()) {
        beginRemoveRows({}, 0, int(m_rows.size()) - 1);
        m_rows.clear();
        endRemoveRows();
    }
    if (!rows.empty()) {
        beginInsertRows({}, 0, int(rows.size()) - 1);
        m_rows = std::move(rows);
        endInsertRows();
    }
}

int LinesModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int LinesModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : kColumns;
}

QVariant LinesModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_rows.size()) || index.column() >= kColumns ||
        (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    const QString &value = m_rows[size_t(index.row())][size_t(index.column())];
    // A grid lays out the whole text of a cell at every paint: a huge value
    // (an older database may hold one) is shown cut, and copied whole
    // (the edit role).
    if (role == Qt::DisplayRole && value.size() > kMaxShown)
        return QString(value.left(kMaxShown) + QChar(0x2026));
    return value;
}

QVariant LinesModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= kColumns)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::UserRole)
        return kFieldNames[size_t(section)];
    if (role == Qt::DisplayRole)
        return m_titles.at(section);
    return {};
}

} // namespace lintavo
