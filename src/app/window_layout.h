#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <optional>

class QTableView;
class QWidget;

namespace lintavo {

class IniFile;

// The ShowCmd values of a saved placement (the Windows show commands).
namespace show_cmd {
inline constexpr int kNormal = 1;
inline constexpr int kMinimised = 2; // also: hidden in the tray
inline constexpr int kMaximised = 3;
inline constexpr int kShowMinimized = 6;
inline constexpr int kShowMinNoActive = 7;
} // namespace show_cmd

// The placement of the main window as section "mForm" of option.ini keeps it.
struct WindowPlacement
{
    int flags = 0;
    int showCmd = show_cmd::kNormal;
    int pixelsPerInch = 96;
    QPoint minPosition{-1, -1};
    QPoint maxPosition{-1, -1};
    QRect normalRect; // left, top, right, bottom of the restored window
};

// What a saved placement asks for at the next first show.
struct PlacementRequest
{
    std::optional<QRect> normalRect; // applied only when found at the same density
    enum class State
    {
        Normal,
        Minimised,
        Maximised
    } state = State::Normal;
};

namespace layout {

inline constexpr auto kPlacementSection = "mForm";

// The resolution suffix of the keys, "(1280x1024)".
QString resolutionSuffix(const QSize &screen);

void writePlacement(IniFile &ini, const WindowPlacement &p, const QSize &screen);
// current: the window's rectangle now, for the words of NormPos that are
// missing; currentPpi: the screen's density now.
PlacementRequest readPlacement(const IniFile &ini, const QSize &screen, int currentPpi,
                               const QRect &current);

// The columns of a grid by their field names (in the model's order), read and
// written as "position,width".
void ReadGridLayout(QTableView *grid, const IniFile &ini, const QString &section);
void WriteGridLayout(QTableView *grid, IniFile &ini, const QString &section);

// The height of the lower grid; at least 1, 120 when missing.
int readSplitter(const IniFile &ini);
// The height as option.ini holds it (120 when missing), for writing back.
int storedSplitter(const IniFile &ini);
void writeSplitter(IniFile &ini, int height);

} // namespace layout
} // namespace lintavo
