// Any bytes as option.ini: reading never fails, and a key written then reads
// back as written, with every other key of the file unchanged.
#include "platform/ini_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

using namespace lintavo;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // On tmpfs where there is one: every input is written and saved.
    static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists()
                                 ? QStringLiteral("/dev/shm/lintavo-fuzz-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/lintavo-fuzz-XXXXXX"));
    const QString path = dir.filePath(QStringLiteral("option.ini"));
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    IniFile ini(path);
    const QStringList keys = ini.keys(QStringLiteral("Option"));
    QList<std::optional<QString>> before;
    for (const QString &key : keys)
        before << ini.value(QStringLiteral("Option"), key);
    (void)ini.readInteger(QStringLiteral("Option"), QStringLiteral("TrayHotKey"), 0);

    // A value the format can hold: no line breaks, no blanks or quotes at its ends.
    // Printable ASCII, so that the file's own encoding can hold it.
    QString value;
    for (const char c : bytes.left(40))
        if (c > ' ' && c < 127 && c != '"' && c != '\'')
            value += QLatin1Char(c);
    try {
        ini.writeString(QStringLiteral("Option"), QStringLiteral("ProxyAddr"), value);
    } catch (...) {
        return 0;
    }
    const IniFile reread(path);
    check(reread.readString(QStringLiteral("Option"), QStringLiteral("ProxyAddr"),
                            QStringLiteral("<none>")) == value);
    // The other keys keep their values (the first of duplicates is the one read).
    for (qsizetype i = 0; i < keys.size(); ++i) {
        if (keys[i].compare(QStringLiteral("ProxyAddr"), Qt::CaseInsensitive) == 0)
            continue;
        check(reread.value(QStringLiteral("Option"), keys[i]) == before[i]);
    }
    return 0;
}
