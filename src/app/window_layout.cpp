#include "app/window_layout.h"

#include "platform/ini_file.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QRegularExpression>
#include <QTableView>

namespace lintavo::layout {

namespace {

QString section()
{
    return QString::fromLatin1(kPlacementSection);
}

QStringList words(const QString &value)
{
    // A run of spaces and commas counts as one separator, so "10,,20" gives two words and the 20
    // moves up to index 1.
    static const QRegularExpression separators(QStringLiteral("[ ,]+"));
    return value.split(separators, Qt::SkipEmptyParts);
}

std::optional<int> wordAt(const QStringList &list, int i)
{
    // A word that is not there gives nullopt, so callers can put their own default in with
    // value_or.
    if (i >= list.size())
        return std::nullopt;
    return IniFile::parseInteger(list.at(i));
}

QString fourInts(int a, int b, int c, int d)
{
    return QStringLiteral("%1,%2,%3,%4").arg(a).arg(b).arg(c).arg(d);
}

// The value of a key with the resolution suffix, or of the plain key when
// that is missing or empty.
QString suffixedValue(const IniFile &ini, const QString &key, const QSize &screen)
{
    const QString withSuffix = ini.readString(section(), key + resolutionSuffix(screen));
    return withSuffix.isEmpty() ? ini.readString(section(), key) : withSuffix;
}

} // namespace

QString resolutionSuffix(const QSize &screen)
{
    return QStringLiteral("(%1x%2)").arg(screen.width()).arg(screen.height());
}

void writePlacement(IniFile &ini, const WindowPlacement &p, const QSize &screen)
{
    const QString s = section();
    const QString suffix = resolutionSuffix(screen);
    ini.writeInteger(s, QStringLiteral("FormVersion"), 0);
    ini.writeInteger(s, QStringLiteral("Flags"), p.flags);
    ini.writeInteger(s, QStringLiteral("ShowCmd"), p.showCmd);
    ini.writeInteger(s, QStringLiteral("PixelsPerInch"), p.pixelsPerInch);
    const QString minMax =
        fourInts(p.minPosition.x(), p.minPosition.y(), p.maxPosition.x(), p.maxPosition.y());
    // The plain copy serves a later start at a resolution that has no key of its own yet.
    ini.writeString(s, QStringLiteral("MinMaxPos") + suffix, minMax);
    ini.writeString(s, QStringLiteral("MinMaxPos"), minMax);
    const QRect &r = p.normalRect;
    // Right and bottom are the edges just past the rectangle, since QRect::right() is one less
    // than left plus width. Left 100 and width 800 are written as 100 and 900, and readPlacement
    // subtracts them to get 800 again.
    const QString norm = fourInts(r.left(), r.top(), r.left() + r.width(), r.top() + r.height());
    ini.writeString(s, QStringLiteral("NormPos") + suffix, norm);
    ini.writeString(s, QStringLiteral("NormPos"), norm);
    ini.writeString(s, QStringLiteral("Visible"), QStringLiteral("0"));
}

PlacementRequest readPlacement(const IniFile &ini, const QSize &screen, int currentPpi,
                               const QRect &current)
{
    PlacementRequest request;
    // A missing FormVersion reads as 0 and is accepted; a negative one gives a request with no
    // rectangle and the Normal state.
    if (ini.readInteger(section(), QStringLiteral("FormVersion"), 0) < 0)
        return request;

    // MinMaxPos only counts as a sign that a placement was saved; its numbers are not used.
    bool found = !suffixedValue(ini, QStringLiteral("MinMaxPos"), screen).isEmpty();
    const QString norm = suffixedValue(ini, QStringLiteral("NormPos"), screen);
    // Edges that NormPos lacks come from the current window. With "10,20" and a window of 800x600
    // at 0,0 the right and bottom edges stay at 800 and 600, so the size becomes 790x580.
    int left = current.left();
    int top = current.top();
    int right = current.left() + current.width();
    int bottom = current.top() + current.height();
    if (!norm.isEmpty()) {
        found = true;
        const QStringList w = words(norm);
        left = wordAt(w, 0).value_or(left);
        top = wordAt(w, 1).value_or(top);
        right = wordAt(w, 2).value_or(right);
        bottom = wordAt(w, 3).value_or(bottom);
    }
    // A rectangle saved at another density is dropped, but ShowCmd below still decides the state.
    // A missing key counts as the same density.
    if (ini.readInteger(section(), QStringLiteral("PixelsPerInch"), currentPpi) != currentPpi)
        found = false;
    if (found && right > left)
        request.normalRect = QRect(QPoint(left, top), QSize(right - left, bottom - top));

    switch (ini.readInteger(section(), QStringLiteral("ShowCmd"), 0)) {
    case show_cmd::kMinimised:
    case show_cmd::kShowMinimized:
    case show_cmd::kShowMinNoActive:
        request.state = PlacementRequest::State::Minimised;
        break;
    case show_cmd::kMaximised:
        request.state = PlacementRequest::State::Maximised;
        break;
    default:
        request.state = PlacementRequest::State::Normal;
        break;
    }
    return request;
}

void ReadGridLayout(QTableView *grid, const IniFile &ini, const QString &sectionName)
{
    QHeaderView *header = grid->horizontalHeader();
    const QAbstractItemModel *model = grid->model();
    const int n = header->count();
    // (logical column, target position), in the grid's current order.
    std::vector<std::pair<int, int>> targets;
    // This pass only sets widths and collects targets. Moving a column here would change which one
    // logicalIndex() gives for the positions still to come.
    for (int visual = 0; visual < n; ++visual) {
        const int logical = header->logicalIndex(visual);
        const QString field = model->headerData(logical, Qt::Horizontal, Qt::UserRole).toString();
        const QString value = ini.readString(sectionName, field);
        int target = visual;
        if (!value.isEmpty()) {
            const QStringList w = words(value);
            target = wordAt(w, 0).value_or(target);
            // A hidden column takes its saved position but not its width.
            if (const std::optional<int> width = wordAt(w, 1);
                width && !header->isSectionHidden(logical))
                header->resizeSection(logical, *width);
        }
        targets.emplace_back(logical, target);
    }
    // Positions are filled from the left. Columns A, B, C with targets 2, 0, 1 become B A C, then
    // B C A. When two columns claim one position, the first in the list gets it; a target outside
    // 0 to n-1 is never matched.
    for (int i = 0; i < n; ++i) {
        for (const auto &[logical, target] : targets) {
            if (target == i) {
                header->moveSection(header->visualIndex(logical), i);
                break;
            }
        }
    }
}

void WriteGridLayout(QTableView *grid, IniFile &ini, const QString &sectionName)
{
    ini.eraseSection(sectionName);
    QHeaderView *header = grid->horizontalHeader();
    const QAbstractItemModel *model = grid->model();
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        const QString field = model->headerData(logical, Qt::Horizontal, Qt::UserRole).toString();
        // Qt reports size 0 for a hidden section, so the default size is written in its place.
        const int width = header->isSectionHidden(logical) ? header->defaultSectionSize()
                                                           : header->sectionSize(logical);
        ini.writeString(sectionName, field, QStringLiteral("%1,%2").arg(visual).arg(width));
    }
}

int storedSplitter(const IniFile &ini)
{
    return ini.readInteger(section(), QStringLiteral("spliter"), 120);
}

int readSplitter(const IniFile &ini)
{
    const int value = storedSplitter(ini);
    return value < 1 ? 1 : value;
}

void writeSplitter(IniFile &ini, int height)
{
    ini.writeInteger(section(), QStringLiteral("spliter"), height);
}

} // namespace lintavo::layout
