/*
 * Shows the lines of one code in two grids, one above the other, and acts on the rows that stand
 * for a picture or a product page. show() and clear() replace the rows together with a parallel
 * list of tags; an activated row finds its tag by row number, and the tag decides what opens. The
 * picture window is made on first use and then kept, hidden whenever the code changes. The
 * splitter's height as read from the settings is remembered beside the real one, so that a small
 * window does not overwrite it.
 */
#include "app/result_view.h"

#include "app/cut_cell_tips.h"
#include "app/lines_model.h"
#include "app/product_picture_window.h"
#include "app/window_layout.h"
#include "platform/ini_file.h"
#include "sources/source_list.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFrame>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

namespace lintavo {

ResultView::ResultView(QWidget *window, AppCore &core)
    : QObject(window), m_window(window), m_core(core)
{
    m_panel = new QFrame(window);
    m_panel->setObjectName(QStringLiteral("BDPanel"));
    m_panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_splitter = new QSplitter(Qt::Vertical, m_panel);
    m_splitter->setObjectName(QStringLiteral("Splitter"));
    m_splitter->setHandleWidth(8);
    m_splitter->setChildrenCollapsible(false);
    m_dataGrid = new QTableView(m_splitter);
    m_dataGrid->setObjectName(QStringLiteral("data_RxDBGrid"));
    m_itemGrid = new QTableView(m_splitter);
    m_itemGrid->setObjectName(QStringLiteral("item_RxDBGrid"));
    // The saved height of the lower grid may be as small as one pixel.
    m_dataGrid->setMinimumHeight(1);
    m_itemGrid->setMinimumHeight(1);
    // Height gained by the window goes to the upper grid; the lower one keeps its own.
    m_splitter->setStretchFactor(0, 1);
    m_splitter->setStretchFactor(1, 0);
    auto *panelLayout = new QVBoxLayout(m_panel);
    panelLayout->setContentsMargins(2, 2, 2, 2);
    panelLayout->addWidget(m_splitter);

    m_dataModel =
        new LinesModel(QStringLiteral("Значение"), QStringLiteral("Описание предприятия"), this);
    m_itemModel =
        new LinesModel(QStringLiteral("Значение"), QStringLiteral("Описание товара"), this);
    setupGrid(m_dataGrid, m_dataModel);
    setupGrid(m_itemGrid, m_itemModel);
    // A height moved by hand is the one written back; else the one read.
    connect(m_splitter, &QSplitter::splitterMoved, this, [this] { m_splitterAsRead.reset(); });
    connect(m_dataGrid, &QTableView::activated, this,
            [this](const QModelIndex &index) { rowActivated(LineTable::Data, index); });
    connect(m_itemGrid, &QTableView::activated, this,
            [this](const QModelIndex &index) { rowActivated(LineTable::Item, index); });
}

void ResultView::setupGrid(QTableView *grid, LinesModel *model)
{
    // The model comes first: the header has no columns to hide or size until it is set.
    grid->setModel(model);
    // The visible columns are 1 and 2; showGrid() and rowActivated() rely on these numbers.
    grid->setColumnHidden(0, true);
    grid->setColumnWidth(1, 160);
    grid->setColumnWidth(2, 400);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->horizontalHeader()->setSectionsMovable(true);
    // The last column takes the room the window gives the grid.
    grid->horizontalHeader()->setStretchLastSection(true);
    grid->setItemDelegate(new CutCellTips(grid));
    grid->verticalHeader()->setDefaultSectionSize(18);
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // eventFilter() casts what it watches to QTableView, which holds as long as the filter is
    // installed on the grids alone.
    grid->installEventFilter(this);
}

void ResultView::place(const QRect &panel)
{
    m_panel->setGeometry(panel);
}

void ResultView::placeSplitter()
{
    // The lower grid gets 134 pixels and the handle 8, as set in the constructor; a splitter 500
    // high leaves 358 for the upper grid.
    m_splitter->setSizes({m_splitter->height() - 134 - 8, 134});
}

int ResultView::itemGridHeight() const
{
    return m_splitter->sizes().value(1);
}

void ResultView::setItemGridHeight(int height)
{
    // setSizes() does not emit splitterMoved, so the remembered height has to be dropped here by
    // hand.
    m_splitterAsRead.reset();
    const int total = m_splitter->height() - m_splitter->handleWidth();
    // The upper size never goes below 1. With a splitter 100 high, total is 92; a height of 120
    // asks for 1 and 120, and the splitter scales both to the room it has.
    m_splitter->setSizes({qMax(1, total - height), height});
}

void ResultView::readLayout(const IniFile &ini)
{
    layout::ReadGridLayout(m_dataGrid, ini, QStringLiteral("DataGrid"));
    layout::ReadGridLayout(m_itemGrid, ini, QStringLiteral("ItemGrid"));
    // This call clears m_splitterAsRead, so the stored value must be taken after it, not before.
    setItemGridHeight(layout::readSplitter(ini));
    // Written back as it was read, unless the splitter is moved: a height
    // the window has no room for now is kept for a larger one.
    m_splitterAsRead = layout::storedSplitter(ini);
}

void ResultView::writeLayout(IniFile &ini) const
{
    layout::WriteGridLayout(m_dataGrid, ini, QStringLiteral("DataGrid"));
    layout::WriteGridLayout(m_itemGrid, ini, QStringLiteral("ItemGrid"));
    // If 400 was read but the window has room for 200, 400 is written back; once the handle has
    // been moved, the actual height is.
    layout::writeSplitter(ini, m_splitterAsRead.value_or(itemGridHeight()));
}

void ResultView::show(const QString &code, AppCore::DisplayedCode shown)
{
    // Showing the same code again leaves its picture open. The comparison has to come before
    // m_code is replaced.
    if (code != m_code)
        hidePicture();
    m_code = code;
    // Tag number n belongs to row n of its grid, so tags and rows have to change together and keep
    // the same order.
    m_companyTags = std::move(shown.companyTags);
    m_itemTags = std::move(shown.itemTags);
    showGrid(LineTable::Data, std::move(shown.company));
    showGrid(LineTable::Item, std::move(shown.item));
}

void ResultView::clear()
{
    hidePicture();
    m_code.clear();
    m_companyTags.clear();
    m_itemTags.clear();
    showGrid(LineTable::Data, std::vector<DisplayRow>{});
    showGrid(LineTable::Item, std::vector<DisplayRow>{});
}

void ResultView::hidePicture()
{
    // Hidden rather than deleted, so showProductPicture() can use the same window again.
    if (m_pictureWindow)
        m_pictureWindow->hide();
}

void ResultView::showGrid(LineTable table, std::vector<DisplayRow> rows)
{
    const bool data = table == LineTable::Data;
    QTableView *grid = data ? m_dataGrid : m_itemGrid;
    LinesModel *model = data ? m_dataModel : m_itemModel;
    // Painting is held back until the rows and the current cell are both in place, then asked for
    // once.
    grid->setUpdatesEnabled(false);
    model->setRows(std::move(rows));
    // A current row lets Enter and the copy keys work at once; column 1 is the first visible one.
    // An empty grid has no cell to select.
    if (model->rowCount() > 0)
        grid->setCurrentIndex(model->index(0, 1));
    grid->setUpdatesEnabled(true);
    grid->viewport()->update();
}

bool ResultView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->matches(QKeySequence::Copy)) {
        // The whole value of the cell, also where the grid shows it cut.
        const auto *grid = static_cast<QTableView *>(watched);
        QGuiApplication::clipboard()->setText(grid->currentIndex().data(Qt::EditRole).toString());
        // Passed on, the key would reach the grid's own copy, which puts the displayed text on the
        // clipboard instead.
        return true;
    }
    return false;
}

void ResultView::rowActivated(LineTable table, const QModelIndex &index)
{
    const bool data = table == LineTable::Data;
    // value() gives an empty string for a row without a tag, and such a row does nothing.
    const QString tag = (data ? m_companyTags : m_itemTags).value(index.row());
    if (tag.isEmpty())
        return;
    // The whole value, also where the cell shows it cut.
    const QString value = index.siblingAtColumn(2).data(Qt::EditRole).toString();
    switch (lineRole(tag)) {
    case LineRole::Picture:
        showProductPicture(value);
        break;
    case LineRole::Attribution:
        openProductPage(value);
        break;
    case LineRole::Text:
        break;
    }
}

void ResultView::showProductPicture(const QString &address)
{
    if (!m_pictureWindow)
        m_pictureWindow = new ProductPictureWindow(
            ProductPictures(m_core.locations().cacheDir + QStringLiteral("pictures"),
                            pictureServers(m_core.sharedSourceState())),
            m_core.config(), m_window);
    // The proxy and the internet switch are read on every call, unlike the configuration, which
    // the window is given once when it is made.
    const Settings &settings = m_core.settings().get();
    // Strict parsing turns a malformed address into an invalid QUrl instead of a corrected guess.
    m_pictureWindow->showPicture(QUrl(address, QUrl::StrictMode), settings.proxy(),
                                 settings.UseLan);
}

void ResultView::openProductPage(const QString &attribution)
{
    // An attribution that leads to no page is passed over without a message.
    if (const QUrl page = sourcePage(m_core.sharedSourceState(), attribution); !page.isEmpty())
        QDesktopServices::openUrl(page);
}

} // namespace lintavo
