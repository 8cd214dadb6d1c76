/*
 * Answers a tooltip request over a grid cell by measuring the drawn text against the cell, then
 * shows the edit-role value or hides the tip.
 */
#include "app/cut_cell_tips.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QStyle>
#include <QTextDocument>
#include <QToolTip>

namespace lintavo {

bool CutCellTips::isCut(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem item = option;
    // Fills the copy with the cell's own text and font, which the measuring below needs.
    initStyleOption(&item, index);
    const QString whole = index.data(Qt::EditRole).toString();
    // With LinesModel a 2500-character value displays as 2000 plus an ellipsis, so it counts as
    // cut however wide the column.
    if (item.text != whole)
        return true; // the model shows a huge value cut already
    const QStyle *style = item.widget ? item.widget->style() : QApplication::style();
    const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &item, item.widget);
    return item.fontMetrics.horizontalAdvance(item.text) > text.width();
}

bool CutCellTips::helpEvent(QHelpEvent *event, QAbstractItemView *view,
                            const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (event->type() != QEvent::ToolTip || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    if (!isCut(option, index)) {
        // A tip still up from a neighbouring cell must not stay over this one.
        QToolTip::hideText();
        return true;
    }
    QString whole = index.data(Qt::EditRole).toString();
    if (whole.size() > kMaxTip)
        whole = whole.left(kMaxTip) + QChar(0x2026);
    // Plain text, whatever a service sent.
    QToolTip::showText(event->globalPos(), Qt::convertFromPlainText(whole, Qt::WhiteSpaceNormal),
                       view, option.rect);
    return true;
}

} // namespace lintavo
