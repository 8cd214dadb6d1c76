/*
 * Runs copies of the built program as separate processes against one private runtime directory.
 * The first copy is kept running throughout, while a second plain start and then two starts with
 * an option must each end by themselves without disturbing it.
 */
#include "test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// The real program, started twice in one session.
class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void secondCopyEndsAndLeavesFilesAlone()
    {
        lintavo::test::ExeDir dir;
        const QString exe = dir.file(u"lintavo"_s);
        // Copied into the temporary directory, so that a settings file written beside the program
        // would show up there.
        QVERIFY(QFile::copy(QStringLiteral(LINTAVO_BIN_DIR "/lintavo"), exe));
        QTemporaryDir runtime;
        // Access for the owner alone, as XDG_RUNTIME_DIR requires.
        QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"XDG_RUNTIME_DIR"_s, runtime.path());
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);

        QProcess first;
        first.setProcessEnvironment(env);
        first.start(exe, {});
        QVERIFY(first.waitForStarted());
        // The running copy listens once its window exists.
        QTRY_VERIFY_WITH_TIMEOUT(
            !QDir(runtime.path()).entryList({u"*.sock"_s}, QDir::System).isEmpty(), 10000);

        QProcess second;
        second.setProcessEnvironment(env);
        QElapsedTimer timer;
        // Started before the process, so its launch counts too. The 5 s wait only catches a hang;
        // the real limit is 1 s.
        timer.start();
        second.start(exe, {});
        QVERIFY(second.waitForFinished(5000));
        QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
        // Checked before the exit code, which means nothing after a crash.
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(first.state(), QProcess::Running);
        QVERIFY(!QFile::exists(dir.file(u"option.ini"_s)));

        // --help and --version answer while the copy runs, with no
        // display at all, and leave it alone.
        QProcessEnvironment bare = env;
        // With the offscreen platform also gone, a copy that tried to open a window would fail
        // instead of answering.
        bare.remove(u"QT_QPA_PLATFORM"_s);
        bare.remove(u"DISPLAY"_s);
        bare.remove(u"WAYLAND_DISPLAY"_s);
        for (const QString &option : {u"--version"_s, u"--help"_s}) {
            QProcess asked;
            asked.setProcessEnvironment(bare);
            asked.start(exe, {option});
            QVERIFY(asked.waitForFinished(5000));
            QCOMPARE(asked.exitStatus(), QProcess::NormalExit);
            QCOMPARE(asked.exitCode(), 0);
            const QString out = QString::fromUtf8(asked.readAllStandardOutput());
            // The version must match to the last character, line end included; of the help only
            // its usage line is looked for.
            if (option == u"--version")
                QCOMPARE(out, u"Lintavo 2.0\n"_s);
            else
                QVERIFY2(out.contains(u"Использование: lintavo"_s), qPrintable(out));
        }
        QCOMPARE(first.state(), QProcess::Running);

        first.kill();
        // Waits for the process to be gone before its directories are removed at the end of the
        // scope.
        first.waitForFinished();
    }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
