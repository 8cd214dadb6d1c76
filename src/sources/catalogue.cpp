/*
 * Holds the fixed table of catalogues and builds each one's configuration from its section of the
 * ini file. CatalogueConfig::read first derives defaults from the catalogue's domain and then lays
 * the file's values over them, correcting those out of range. The remaining methods work on the
 * result: two tests of an address against the service's, and the names and header text derived
 * from the configuration. The attribution line made at the end has a form that productPageOf later
 * takes apart.
 */
#include "sources/catalogue.h"

#include "platform/ini_file.h"

#include <QDateTime>

namespace lintavo {

std::span<const Catalogue> catalogues()
{
    // Static, so the span and the pointers and references handed out stay valid after the call.
    // The food catalogue must stay first: foodCatalogue takes the front entry.
    static const Catalogue all[] = {
        {QStringLiteral("openfoodfacts"), QStringLiteral("Open Food Facts"),
         QStringLiteral("OpenFoodFacts"), QStringLiteral("openfoodfacts.org"),
         QStringLiteral("продукты питания"), true},
        {QStringLiteral("openbeautyfacts"), QStringLiteral("Open Beauty Facts"),
         QStringLiteral("OpenBeautyFacts"), QStringLiteral("openbeautyfacts.org"),
         QStringLiteral("косметика и бытовая химия"), false},
        {QStringLiteral("openpetfoodfacts"), QStringLiteral("Open Pet Food Facts"),
         QStringLiteral("OpenPetFoodFacts"), QStringLiteral("openpetfoodfacts.org"),
         QStringLiteral("корма для животных"), false},
        {QStringLiteral("openproductsfacts"), QStringLiteral("Open Products Facts"),
         QStringLiteral("OpenProductsFacts"), QStringLiteral("openproductsfacts.org"),
         QStringLiteral("прочие товары"), false},
    };
    return all;
}

const Catalogue *findCatalogue(const QString &name)
{
    for (const Catalogue &c : catalogues()) {
        // An exact match, case included.
        if (c.name == name)
            return &c;
    }
    return nullptr;
}

const Catalogue &foodCatalogue()
{
    return catalogues().front();
}

namespace {

bool sameServer(const QUrl &a, const QUrl &b)
{
    // Fills in the scheme's usual port, so an https address without a port equals one that names
    // 443.
    const auto port = [](const QUrl &u) { return u.port(u.scheme() == u"https" ? 443 : 80); };
    return a.isValid() && b.isValid() && a.scheme() == b.scheme() &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && port(a) == port(b);
}

QString withoutTrailingSlash(QString text)
{
    // Trimmed first, since a space at the end would hide the slash: " /data// " becomes "/data". A
    // text of slashes alone becomes empty.
    text = text.trimmed();
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text;
}

} // namespace

CatalogueConfig CatalogueConfig::read(const SystemConfig &config, const Catalogue &catalogue)
{
    CatalogueConfig c;
    c.catalogue = &catalogue;
    // The member initialisers name the food catalogue's hosts, so these three are derived anew
    // from the given catalogue. They must be set before the reads below, which pass them as
    // defaults.
    c.url = QStringLiteral("https://world.") + catalogue.domain;
    c.imageUrl = QStringLiteral("https://images.") + catalogue.domain;
    c.exportUrl = QStringLiteral("https://static.") + catalogue.domain + QStringLiteral("/data");
    const IniFile ini(config.file);
    const QString &section = catalogue.section;
    c.enabled = ini.readInteger(section, QStringLiteral("Enabled"), 1) != 0;
    c.url = withoutTrailingSlash(ini.readString(section, QStringLiteral("Url"), c.url));
    // The default covers a missing key; the test after it covers a key that is there but blank.
    c.contact = ini.readString(section, QStringLiteral("Contact"), config.aboutMail).trimmed();
    if (c.contact.isEmpty())
        c.contact = config.aboutMail;
    // Zero or less keeps the built-in 15.
    const int perMinute =
        ini.readInteger(section, QStringLiteral("RequestsPerMinute"), c.requestsPerMinute);
    if (perMinute > 0)
        c.requestsPerMinute = perMinute;
    // A negative limit becomes 0, and 0 itself is kept, unlike the request rate above.
    c.batchLimit =
        std::max(0, ini.readInteger(section, QStringLiteral("BatchLimit"), c.batchLimit));
    c.imageUrl = ini.readString(section, QStringLiteral("ImageUrl"), c.imageUrl).trimmed();
    c.exportUrl =
        withoutTrailingSlash(ini.readString(section, QStringLiteral("ExportUrl"), c.exportUrl));
    // -1 stands for a missing key. A reserve of 0 is accepted, and any negative number keeps the
    // 64.
    if (const int reserve = ini.readInteger(section, QStringLiteral("DiskReserveMB"), -1);
        reserve >= 0)
        c.diskReserveMb = reserve;
    // "A.example, ,b.example" gives "a.example" and "b.example". SkipEmptyParts drops only parts
    // of no length, so a part of spaces needs the test below.
    for (const QString &host : ini.readString(section, QStringLiteral("ExportMirrors"), QString())
                                   .split(u',', Qt::SkipEmptyParts)) {
        if (!host.trimmed().isEmpty())
            c.exportMirrors << host.trimmed().toLower();
    }
    return c;
}

bool CatalogueConfig::isOnServer(const QUrl &address) const
{
    // An address with a user name or password is refused even when its server matches.
    return address.userInfo().isEmpty() && sameServer(address, QUrl(url));
}

bool CatalogueConfig::isServicePage(const QUrl &page) const
{
    // Looser than isOnServer: the port is not compared and http and https both pass. The test for
    // an empty service host keeps a page without a host from matching a configured address without
    // one.
    const QUrl service(url);
    return page.isValid() && (page.scheme() == u"https" || page.scheme() == u"http") &&
           page.userInfo().isEmpty() && !service.host().isEmpty() &&
           page.host().compare(service.host(), Qt::CaseInsensitive) == 0;
}

QByteArray CatalogueConfig::userAgent() const
{
    // A header value: printable ASCII only, and no parentheses inside the
    // comment that holds the address.
    QByteArray text;
    // Dropping control characters keeps a line break in the contact from splitting the header.
    // "mail (work)" ends up as "mail work".
    for (QChar ch : contact) {
        if (ch.unicode() >= 0x20 && ch.unicode() < 0x7f && ch != QLatin1Char('(') &&
            ch != QLatin1Char(')'))
            text += char(ch.unicode());
    }
    return "Lintavo/2.0 (" + text.trimmed() + ')';
}

QString CatalogueConfig::exportFileName() const
{
    return catalogue->name + QStringLiteral("-products.jsonl.gz");
}

QString CatalogueConfig::stateKey(const char *what) const
{
    // The catalogue's name in front keeps the states of several imports apart, as in
    // "openfoodfacts.etag".
    return catalogue->name + u'.' + QLatin1String(what);
}

QString catalogueAttribution(const QString &title, const QString &productPage, qint64 modified)
{
    if (modified <= 0)
        return title + QStringLiteral(" (ODbL): ") + productPage;
    // Both forms must end in ": " and the page, which productPageOf looks for. The three values go
    // into one arg call, so a percent escape in the page address is not taken for a place marker.
    // The day is counted in UTC: 86400 gives 1970-01-02.
    return QStringLiteral("%1 (ODbL), данные от %2: %3")
        .arg(
            title,
            QDateTime::fromSecsSinceEpoch(modified, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd")),
            productPage);
}

} // namespace lintavo
