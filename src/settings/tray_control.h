#pragma once

#include <QtGlobal>

namespace lintavo {

// What the settings push into the main window's tray code.
class TrayControl
{
public:
    virtual ~TrayControl() = default;
    virtual void setMinimizeToTray(bool on) = 0;
    // Registers the global hot key of the shortcut code; 0 registers none.
    virtual void setShortCut(quint16 code) = 0;
};

} // namespace lintavo
