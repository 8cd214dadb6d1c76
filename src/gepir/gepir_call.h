#pragma once

#include <QByteArray>
#include <QDomDocument>
#include <QString>
#include <QUrl>

#include <functional>

namespace lintavo {

struct GepirConfig;
struct ProxySettings;
struct SystemConfig;

// The SOAP 1.1 request of one registry operation for a code: seven lines, the
// first six ending in CR LF, no indentation.
QByteArray gepirEnvelope(const QString &operation, const QString &code, const QString &ns);

// The router for a code: the Russian one for the prefixes 460 to 469 (the
// code's first three characters as a number), the other one for all others.
QUrl routerFor(const QString &code, const GepirConfig &registry);

// Parses an answer into doc with the encoding the answer declares. Raises
// Error when it is not well-formed XML, and also when its elements nest
// deeper than any registry answer does (the document then stays empty).
void loadAnswer(QDomDocument &doc, const QByteArray &bytes);

// Posts one registry call (within the network's bounds of config) and, on
// status 200, parses the answer into doc.
// Any other 2xx status leaves doc empty; a failure raises Error and leaves doc
// as it was. Returns the status. stopped, when given, is asked while the
// call waits: true ends it at once (it raises).
int CallGepir(const QString &operation, QDomDocument &doc, const QString &code,
              const SystemConfig &config, const GepirConfig &registry, const ProxySettings &proxy,
              std::function<bool()> stopped = {});

} // namespace lintavo
