#include "platform/font_configuration.h"

#include <QFontDatabase>
#include <QStringList>

#include <fontconfig/fontconfig.h>

namespace lintavo {

void loadFontConfiguration()
{
    // The toolkit uses the same default configuration: its own call finds it
    // made. A failure leaves the toolkit to try again and report it.
    FcInit();
}

void loadFontDatabase()
{
    // The database is filled, under its own lock, at its first use.
    QFontDatabase::families();
}

} // namespace lintavo
