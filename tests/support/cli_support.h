#pragma once

#include "codes/gtin.h"
#include "test_support.h"

#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTimer>
#include <memory>

namespace lintavo::test {

// A valid 13-digit code: twelve digits and their check digit.
inline QString gtin13(const QString &twelve)
{
    return twelve + QString::number(gtinCheckDigit(twelve));
}

// The bytes packed by gzip, as the service's files are.
inline QByteArray gzip(const QByteArray &bytes)
{
    QProcess p;
    p.start(QStringLiteral("gzip"), {QStringLiteral("-c"), QStringLiteral("-n")});
    p.write(bytes);
    p.closeWriteChannel();
    p.waitForFinished();
    return p.readAllStandardOutput();
}

struct CliRun
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// A copy of lintavo-cli in the fixture directory, as installed beside its
// data.db and lintavo.ini.
inline QString installCli(const ExeDir &dir)
{
    const QString exe = dir.file(QStringLiteral("lintavo-cli"));
    if (!QFile::exists(exe) && !QFile::copy(QStringLiteral(LINTAVO_BIN_DIR "/lintavo-cli"), exe))
        qFatal("cannot copy lintavo-cli");
    return exe;
}

// Starts lintavo-cli; the fake servers of the test keep answering while it
// runs.
inline std::unique_ptr<QProcess> startCli(const ExeDir &dir, const QStringList &args,
                                          const QByteArray &input = {})
{
    auto p = std::make_unique<QProcess>();
    p->setProgram(installCli(dir));
    p->setArguments(args);
    p->start();
    if (!p->waitForStarted())
        qFatal("lintavo-cli did not start");
    p->write(input);
    p->closeWriteChannel();
    return p;
}

inline CliRun finish(QProcess &p, int timeoutMs = 120000)
{
    if (p.state() != QProcess::NotRunning) {
        QEventLoop loop;
        QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    CliRun r;
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

inline CliRun runCli(const ExeDir &dir, const QStringList &args, const QByteArray &input = {})
{
    auto p = startCli(dir, args, input);
    return finish(*p);
}

// JSON Lines, each line parsed.
inline QList<QJsonObject> jsonLines(const QByteArray &out)
{
    QList<QJsonObject> objects;
    for (const QByteArray &line : out.split('\n')) {
        if (line.isEmpty())
            continue;
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject())
            qFatal("not a JSON object: %s", line.constData());
        objects << doc.object();
    }
    return objects;
}

} // namespace lintavo::test
