#pragma once

#include <QStyledItemDelegate>

namespace lintavo {

// The grids' cells as the default delegate draws them; a cell whose text
// the column cuts shows its whole value (up to kMaxTip characters) as a
// tooltip, one that fits shows none.
class CutCellTips : public QStyledItemDelegate
{
public:
    static constexpr int kMaxTip = 2000;

    using QStyledItemDelegate::QStyledItemDelegate;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

    // Whether the cell's text needs more room than the cell gives it.
    bool isCut(const QStyleOptionViewItem &option, const QModelIndex &index) const;
};

} // namespace lintavo
