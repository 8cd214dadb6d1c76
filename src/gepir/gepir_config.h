#pragma once

#include "platform/system_config.h"

#include <QString>

namespace lintavo {

// The [Gepir] section of lintavo.ini: the registry's namespace and its two
// routers.
struct GepirConfig
{
    QString nameSpace = QStringLiteral("http://www.gepir.org/");
    // No public document names the two v3 routers; the defaults are reserved
    // names that never resolve, so an unconfigured program fails cleanly.
    QString routerRussia = QStringLiteral("http://gepir-ru.invalid/GepirV3/router.asmx");
    QString routerOther = QStringLiteral("http://gepir.invalid/gepirv3s/router.asmx");

    // The section of the system configuration's file, every key with its
    // default.
    static GepirConfig read(const SystemConfig &config);
};

} // namespace lintavo
