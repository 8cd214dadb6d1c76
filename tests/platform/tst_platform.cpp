#include "platform/outside_text.h"
#include "platform/plural.h"
#include "platform/shortcut_code.h"
#include "platform/single_instance.h"
#include "platform/system_proxy.h"

#include <QElapsedTimer>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <thread>

using namespace lintavo;
using namespace Qt::StringLiterals;

class TestPlatform : public QObject
{
    Q_OBJECT

private slots:
    // Outside text as the program keeps it, and as a terminal is shown it.
    // The Russian forms of a counted word: 1, 21, 101 … one; 2–4, 22–24 …
    // few; the rest many, 11–14 (and 111–114) too.
    void pluralForms_data()
    {
        QTest::addColumn<QList<int>>("counts");
        QTest::addColumn<QString>("form");
        QTest::newRow("one") << QList<int>{1, 21, 101, 121, 1001} << u"цифра"_s;
        QTest::newRow("few") << QList<int>{2, 3, 4, 22, 23, 24, 102, 104, 122, 124} << u"цифры"_s;
        QList<int> many{0, 100, 111, 112, 113, 114, 125};
        for (int n = 5; n <= 20; ++n)
            many << n;
        for (int n = 25; n <= 30; ++n)
            many << n;
        for (int n = 105; n <= 120; ++n)
            many << n;
        QTest::newRow("many") << many << u"цифр"_s;
    }
    void pluralForms()
    {
        QFETCH(QList<int>, counts);
        QFETCH(QString, form);
        for (int n : counts)
            QVERIFY2(pluralRu(n, u"цифра"_s, u"цифры"_s, u"цифр"_s) == form,
                     qPrintable(QString::number(n)));
    }

    void outsideText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("kept");
        QTest::addColumn<QString>("shown");
        const QChar esc(0x1b), bel(0x07), csi(0x9b), nul(0), rlo(0x202e), lri(0x2066);
        QTest::newRow("plain") << QStringLiteral("Молоко 3,2%") << QStringLiteral("Молоко 3,2%")
                               << QStringLiteral("Молоко 3,2%");
        QTest::newRow("title sequence")
            << QString(esc) + QStringLiteral("]0;x") + bel + QStringLiteral("Milk")
            << QStringLiteral("]0;xMilk") << QStringLiteral("]0;xMilk");
        QTest::newRow("C1 and NUL")
            << QString(csi) + QStringLiteral("2J") + nul + QStringLiteral("a")
            << QStringLiteral("2Ja") << QStringLiteral("2Ja");
        QTest::newRow("bidi override and isolate")
            << QStringLiteral("a") + rlo + QStringLiteral("live") + lri << QStringLiteral("alive")
            << QStringLiteral("alive");
        QTest::newRow("tab and line breaks kept, shown escaped")
            << QStringLiteral("a\tb\r\nc") << QStringLiteral("a\tb\r\nc")
            << QStringLiteral("a\\x09b\\x0d\\x0ac");
    }
    void outsideText()
    {
        QFETCH(QString, text);
        QFETCH(QString, kept);
        QFETCH(QString, shown);
        QCOMPARE(cleanOutsideText(text), kept);
        QCOMPARE(visibleOnTerminal(kept), shown);
        // What was not cleaned is never raw on a terminal either.
        for (const QChar c : visibleOnTerminal(text))
            QVERIFY(c.unicode() >= 0x20 && !(c.unicode() >= 0x7f && c.unicode() <= 0x9f) &&
                    !(c.unicode() >= 0x202a && c.unicode() <= 0x202e));
    }
    void outsideTextCap()
    {
        QCOMPARE(cleanOutsideText(QString(5000, u'x')).size(), kMaxOutsideText);
        // A character outside the BMP is kept whole or not at all.
        const QString clef = QString::fromUcs4(U"\U0001D11E");
        QCOMPARE(cleanOutsideText(QStringLiteral("ab") + clef, 3), QStringLiteral("ab"));
        QCOMPARE(cleanOutsideText(QStringLiteral("ab") + clef, 4), QStringLiteral("ab") + clef);
    }

    void shortcutText_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << 0 << QStringLiteral("Нет");
        QTest::newRow("Alt+A") << 32833 << QStringLiteral("Alt+A");
        QTest::newRow("Ctrl+Shift+F5")
            << (0x74 | 0x2000 | 0x4000) << QStringLiteral("Ctrl+Shift+F5");
        QTest::newRow("Ctrl+Alt+1") << (0x31 | 0x4000 | 0x8000) << QStringLiteral("Ctrl+Alt+1");
    }
    void shortcutText()
    {
        QFETCH(int, code);
        QFETCH(QString, text);
        QCOMPARE(shortcut::text(quint16(code)), text);
    }

    void virtualKeysMapBothWays_data()
    {
        QTest::addColumn<int>("vk");
        QTest::addColumn<int>("qtKey");
        QTest::addColumn<bool>("keypad");
        QTest::newRow("A") << 0x41 << int(Qt::Key_A) << false;
        QTest::newRow("9") << 0x39 << int(Qt::Key_9) << false;
        QTest::newRow("F12") << 0x7B << int(Qt::Key_F12) << false;
        QTest::newRow("Home") << 0x24 << int(Qt::Key_Home) << false;
        QTest::newRow("keypad 5") << 0x65 << int(Qt::Key_5) << true;
        QTest::newRow("keypad *") << 0x6A << int(Qt::Key_Asterisk) << true;
        QTest::newRow("OEM minus") << 0xBD << int(Qt::Key_Minus) << false;
    }
    void virtualKeysMapBothWays()
    {
        QFETCH(int, vk);
        QFETCH(int, qtKey);
        QFETCH(bool, keypad);
        const shortcut::KeyInfo *byVk = shortcut::byVirtualKey(quint16(vk));
        QVERIFY(byVk);
        QCOMPARE(byVk->qtKey, qtKey);
        const shortcut::KeyInfo *byQt = shortcut::byQtKey(qtKey, keypad);
        QVERIFY(byQt);
        QCOMPARE(int(byQt->vk), vk);
    }

    void proxyHostPort_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("host:port") << "proxy.local:3128"
                                   << "proxy.local:3128";
        QTest::newRow("url") << "http://proxy.local:3128/"
                             << "proxy.local:3128";
        QTest::newRow("credentials dropped") << "http://user:secret@10.0.0.1:8080"
                                             << "10.0.0.1:8080";
        QTest::newRow("no port") << "http://proxy.local"
                                 << "proxy.local";
    }
    void proxyHostPort()
    {
        QFETCH(QString, url);
        QFETCH(QString, expected);
        QCOMPARE(lintavo::proxyHostPort(url), expected);
    }

    void currentUserProxyReadsEnvironment()
    {
        qputenv("http_proxy", "http://10.1.2.3:8081");
        QCOMPARE(currentUserProxy(), QStringLiteral("10.1.2.3:8081"));
        qputenv("http_proxy", "");
        qputenv("HTTP_PROXY", "");
        QCOMPARE(currentUserProxy(), QString());
    }

    void secondInstanceIsRefused()
    {
        QTemporaryDir runtime;
        SingleInstance first(runtime.path());
        QVERIFY(first.tryAcquire());
        SingleInstance second(runtime.path());
        QVERIFY(!second.tryAcquire());
    }

    // Another process holds the lock until it dies, however it dies; the
    // file it leaves is no obstacle then.
    void lockOfAKilledCopyIsFree()
    {
        QTemporaryDir runtime;
        const QString path = runtime.filePath(QString::fromLatin1(SingleInstance::kLockName));
        // flock(1) holds the lock; cat, its command, holds nothing (-o) and
        // ends when its input closes.
        QProcess holder;
        holder.start(QStringLiteral("flock"), {QStringLiteral("-o"), path, QStringLiteral("cat")});
        if (!holder.waitForStarted(5000))
            QSKIP("no flock(1) here");
        QTRY_VERIFY(!SingleInstance(runtime.path()).tryAcquire());
        holder.kill();
        QVERIFY(holder.waitForFinished(5000));
        holder.closeWriteChannel();
        QVERIFY(QFile::exists(path));
        SingleInstance copy(runtime.path());
        QVERIFY(copy.tryAcquire());
    }

    void restoreMessageIsAnsweredAfterTheHandler()
    {
        QTemporaryDir runtime;
        InstanceChannel channel(QStringLiteral("TmForm"), QStringLiteral("Lintavo 2.0"),
                                runtime.path());
        QVERIFY(channel.listen());
        int received = 0;
        connect(&channel, &InstanceChannel::messageReceived, this,
                [&](int message) { received = message; });
        std::atomic<bool> answered{false};
        std::thread sender([&] {
            answered =
                InstanceChannel::send(QStringLiteral("TmForm"), QStringLiteral("Lintavo 2.0"), 1041,
                                      5000, runtime.path());
        });
        QTRY_COMPARE(received, 1041);
        QTRY_VERIFY(answered.load());
        sender.join();
    }

    // A second start passes its launcher's activation token on; one that
    // is no token (spaces, control characters, too long) is not passed.
    void restoreCarriesTheActivationToken_data()
    {
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QString>("received");
        QTest::newRow("none") << QString() << QString();
        QTest::newRow("a token") << QStringLiteral("weston-1_abc:42")
                                 << QStringLiteral("weston-1_abc:42");
        QTest::newRow("a space in it") << QStringLiteral("a b") << QString();
        QTest::newRow("too long") << QString(600, QLatin1Char('t')) << QString();
    }
    void restoreCarriesTheActivationToken()
    {
        QFETCH(QString, sent);
        QFETCH(QString, received);
        QTemporaryDir runtime;
        InstanceChannel channel(QStringLiteral("TmForm"), QStringLiteral("Lintavo 2.0"),
                                runtime.path());
        QVERIFY(channel.listen());
        int message = 0;
        QString token = QStringLiteral("unset");
        connect(&channel, &InstanceChannel::messageReceived, this, [&](int m, const QString &t) {
            message = m;
            token = t;
        });
        std::atomic<bool> answered{false};
        std::thread sender([&] {
            answered = InstanceChannel::sendRestore(QStringLiteral("TmForm"),
                                                    QStringLiteral("Lintavo 2.0"), sent, 5000,
                                                    runtime.path());
        });
        QTRY_VERIFY(answered.load());
        sender.join();
        QCOMPARE(message, 1041); // the plain restore where the token is none
        QCOMPARE(token, received);
    }

    void sendWithoutRunningCopyFailsQuickly()
    {
        QTemporaryDir runtime;
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!InstanceChannel::send(QStringLiteral("TmForm"), QStringLiteral("Lintavo 2.0"),
                                       1041, 5000, runtime.path()));
        QVERIFY(timer.elapsed() < 1000);
    }
};

QTEST_GUILESS_MAIN(TestPlatform)
#include "tst_platform.moc"
