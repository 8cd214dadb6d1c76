/*
 * Makes a short-lived certificate authority and server certificate with the openssl program and
 * loads them into Qt's TLS types. TestPki::make() has to succeed before its results are used:
 * server then configures a TLS server, and ca can go to a TrustedCa, which makes this process
 * accept that server. The TrustedCa must outlive the setting up of the connections that rely on
 * it.
 */
#pragma once

#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QStringList>
#include <QTemporaryDir>

namespace lintavo::test {

// Runs openssl; the test fails on an error.
inline bool openssl(const QString &dir, const QStringList &args)
{
    QProcess p;
    // Relative names such as ca.key resolve here, so the three openssl calls in make() find one
    // another's files.
    p.setWorkingDirectory(dir);
    p.start(QStringLiteral("openssl"), args);
    // A program that cannot start or takes over 30 seconds fails here too. The caller gets false
    // and decides what follows.
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
        qWarning("openssl %s: %s", qPrintable(args.join(u' ')), p.readAllStandardError().data());
        return false;
    }
    return true;
}

// A certificate authority made for the test and a server certificate for
// 127.0.0.1 that it signed.
struct TestPki
{
    // Holds the key and certificate files and is removed with the struct; ca and server keep what
    // was read from them in memory.
    QTemporaryDir dir;
    QSslCertificate ca;
    QSslConfiguration server;

    // Makes a self-signed authority, then a server key with its signing request, then has the
    // authority sign that request. name becomes the authority's common name and nothing else.
    bool make(const QString &name)
    {
        const QString ext = dir.filePath(QStringLiteral("ext.cnf"));
        QFile f(ext);
        if (!f.open(QIODevice::WriteOnly) || f.write("subjectAltName=IP:127.0.0.1\n") < 0)
            return false;
        // Closing writes out the buffer; openssl is another process and would otherwise find the
        // file empty.
        f.close();
        // -nodes leaves the keys unencrypted, so openssl asks for no passphrase and QSslKey needs
        // none.
        const QStringList ec{
            QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
        // The order matters, as signing needs the files of both earlier calls, and the first
        // failure skips the rest. The new authority has no serial number file yet, hence
        // -CAcreateserial. The address is added at signing because the request does not carry it.
        if (!openssl(dir.path(),
                     QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec +
                         QStringList{QStringLiteral("-keyout"), QStringLiteral("ca.key"),
                                     QStringLiteral("-out"), QStringLiteral("ca.crt"),
                                     QStringLiteral("-days"), QStringLiteral("2"),
                                     QStringLiteral("-subj"), QStringLiteral("/CN=") + name}) ||
            !openssl(dir.path(),
                     QStringList{QStringLiteral("req")} + ec +
                         QStringList{QStringLiteral("-keyout"), QStringLiteral("srv.key"),
                                     QStringLiteral("-out"), QStringLiteral("srv.csr"),
                                     QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1")}) ||
            !openssl(dir.path(),
                     {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                      QStringLiteral("srv.csr"), QStringLiteral("-CA"), QStringLiteral("ca.crt"),
                      QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
                      QStringLiteral("-CAcreateserial"), QStringLiteral("-out"),
                      QStringLiteral("srv.crt"), QStringLiteral("-days"), QStringLiteral("2"),
                      QStringLiteral("-extfile"), ext}))
            return false;
        // An unreadable file gives empty bytes, hence a null certificate or key, which the final
        // check catches.
        auto read = [&](const QString &file) {
            QFile in(dir.filePath(file));
            return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
        };
        ca = QSslCertificate(read(QStringLiteral("ca.crt")));
        server = QSslConfiguration::defaultConfiguration();
        server.setLocalCertificate(QSslCertificate(read(QStringLiteral("srv.crt"))));
        // The algorithm has to match the "ec" keys made above, or the key comes out null.
        server.setPrivateKey(QSslKey(read(QStringLiteral("srv.key")), QSsl::Ec));
        // The server asks clients for no certificate; how clients check the server is not
        // affected.
        server.setPeerVerifyMode(QSslSocket::VerifyNone);
        return !ca.isNull() && !server.localCertificate().isNull() && !server.privateKey().isNull();
    }
};

// The process's TLS trusting a test CA while this lives: the default
// configuration as it was is put back at the end.
class TrustedCa
{
public:
    explicit TrustedCa(const QSslCertificate &ca)
        : m_before(QSslConfiguration::defaultConfiguration())
    {
        QSslConfiguration trusting = m_before;
        // The authority is added to those already trusted, which stay in force.
        trusting.addCaCertificate(ca);
        QSslConfiguration::setDefaultConfiguration(trusting);
    }
    // Nested objects must end in reverse order, or an outer one's configuration is put back too
    // early.
    ~TrustedCa() { QSslConfiguration::setDefaultConfiguration(m_before); }
    TrustedCa(const TrustedCa &) = delete;
    TrustedCa &operator=(const TrustedCa &) = delete;

private:
    QSslConfiguration m_before;
};

} // namespace lintavo::test
