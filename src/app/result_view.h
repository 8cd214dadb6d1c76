#pragma once

#include "core/app_core.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

class QFrame;
class QModelIndex;
class QSplitter;
class QTableView;
class QWidget;

namespace lintavo {

class IniFile;
class LinesModel;
enum class LineTable;
class ProductPictureWindow;

// The result of a code in the main window: the company's lines
// ("data_RxDBGrid") over the product's ("item_RxDBGrid") in the panel
// "BDPanel", with the splitter between them; Enter or a double-click on the
// line of a picture or of the product's page shows it. Whatever it shows
// belongs to one code: a new code's lines, or none, take the last code's
// picture window away with them.
class ResultView : public QObject
{
    Q_OBJECT
public:
    ResultView(QWidget *window, AppCore &core);

    // The lines of code (from the core's display).
    void show(const QString &code, AppCore::DisplayedCode shown);
    // Nothing on screen: no lines, no picture.
    void clear();

    void place(const QRect &panel);
    // The splitter as designed once the window has its size.
    void placeSplitter();
    int itemGridHeight() const;
    void setItemGridHeight(int height);
    void readLayout(const IniFile &ini);
    void writeLayout(IniFile &ini) const;
    QTableView *dataGrid() const { return m_dataGrid; }
    QTableView *itemGrid() const { return m_itemGrid; }
    // The window of the product's picture, once a picture was asked for.
    ProductPictureWindow *pictureWindow() const { return m_pictureWindow; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setupGrid(QTableView *grid, LinesModel *model);
    void showGrid(LineTable table, std::vector<DisplayRow> rows);
    // A double-click or Enter on a row: the product's picture, or the
    // product's page from the attribution line; other rows do nothing.
    void rowActivated(LineTable table, const QModelIndex &index);
    void showProductPicture(const QString &address);
    void openProductPage(const QString &attribution);
    void hidePicture();

    QWidget *m_window;
    AppCore &m_core;
    QFrame *m_panel;
    QSplitter *m_splitter;
    QTableView *m_dataGrid;
    QTableView *m_itemGrid;
    LinesModel *m_dataModel;
    LinesModel *m_itemModel;
    QStringList m_companyTags; // the tag of each row of the grids
    QStringList m_itemTags;
    QString m_code; // whose lines are shown
    ProductPictureWindow *m_pictureWindow = nullptr;
    std::optional<int> m_splitterAsRead; // "spliter" as option.ini had it
};

} // namespace lintavo
