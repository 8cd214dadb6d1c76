#pragma once

#include <QByteArray>
#include <QString>

namespace lintavo::cp1251 {

// The Windows Cyrillic code page, the program's ANSI code page. Decoding
// never fails; encoding writes one '?' for each character the page lacks.
QString decode(const QByteArray &bytes);
QByteArray encode(const QString &text);

} // namespace lintavo::cp1251
