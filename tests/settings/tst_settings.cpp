#include "platform/ini_file.h"
#include "settings/settings.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <thread>

using namespace lintavo;

class TestSettings : public QObject
{
    Q_OBJECT

private:
    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            qFatal("cannot write fixture");
        f.write(bytes);
    }

private slots:
    void defaultsWithoutFile()
    {
        QTemporaryDir dir;
        const Settings s = settings_file::read(dir.path() + QLatin1Char('/'));
        QCOMPARE(s, Settings());
        QVERIFY(s.UseLan && !s.UseProxy && s.UseIEProperty && s.TrayMin);
        QCOMPARE(s.TrayHotKey, quint16(0));
        QVERIFY(s.ProxyAddr.isEmpty() && s.ProxyPort.isEmpty());
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("option.ini"))));
    }

    void readForms_data()
    {
        QTest::addColumn<QByteArray>("section");
        QTest::addColumn<bool>("useLan");
        QTest::addColumn<int>("hotKey");
        QTest::newRow("hex hot key")
            << QByteArray("[Option]\r\nTrayHotKey=0x8041\r\n") << true << 32833;
        QTest::newRow("UseLan 2 is true") << QByteArray("[option]\r\nuselan=2\r\n") << true << 0;
        QTest::newRow("UseLan 0") << QByteArray("[Option]\r\nUseLan=0\r\n") << false << 0;
        QTest::newRow("word gives default")
            << QByteArray("[Option]\r\nUseLan=yes\r\n") << true << 0;
        QTest::newRow("low 16 bits kept")
            << QByteArray("[Option]\r\nTrayHotKey=0x18041\r\n") << true << 32833;
        QTest::newRow("other section ignored")
            << QByteArray("[mForm]\r\nUseLan=0\r\n") << true << 0;
    }
    void readForms()
    {
        QFETCH(QByteArray, section);
        QFETCH(bool, useLan);
        QFETCH(int, hotKey);
        QTemporaryDir dir;
        writeFile(dir.filePath(QStringLiteral("option.ini")), section);
        const Settings s = settings_file::read(dir.path() + QLatin1Char('/'));
        QCOMPARE(s.UseLan, useLan);
        QCOMPARE(int(s.TrayHotKey), hotKey);
    }

    void roundTripKeepsOtherSections()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("option.ini"));
        writeFile(path, "[mForm]\r\nNormPos(1024x768)=1,2,3,4\r\n\r\n"
                        "[Option]\r\nTrayMin = 0\r\nProxyAddr=\"proxy.local\"\r\n;kept\r\n"
                        "[DataGrid]\r\nColumns=gtin_-1\r\n");
        const QString dirPath = dir.path() + QLatin1Char('/');
        Settings s = settings_file::read(dirPath);
        QCOMPARE(s.ProxyAddr, QStringLiteral("proxy.local"));
        QVERIFY(!s.TrayMin);
        s.UseProxy = true;
        s.ProxyPort = QStringLiteral("3128");
        s.TrayHotKey = 32833;
        settings_file::write(dirPath, s);

        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(),
                 QByteArray("[mForm]\r\nNormPos(1024x768)=1,2,3,4\r\n\r\n"
                            "[Option]\r\nTrayMin=0\r\nProxyAddr=proxy.local\r\n"
                            "UseLan=1\r\nUseProxy=1\r\nProxyPort=3128\r\nUseIEProperty=1\r\n"
                            "TrayHotKey=32833\r\n;kept\r\n"
                            "[DataGrid]\r\nColumns=gtin_-1\r\n"));
        QCOMPARE(settings_file::read(dirPath), s);
    }

    void freshFileHoldsSevenKeysInOrder()
    {
        QTemporaryDir dir;
        Settings s;
        s.ProxyAddr = QStringLiteral("10.0.0.1");
        settings_file::write(dir.path() + QLatin1Char('/'), s);
        const IniFile ini(dir.filePath(QStringLiteral("option.ini")));
        QCOMPARE(ini.keys(QStringLiteral("Option")),
                 (QStringList{"UseLan", "UseProxy", "ProxyAddr", "ProxyPort", "UseIEProperty",
                              "TrayMin", "TrayHotKey"}));
    }

    void textBeforeAfter_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("host:port") << "proxy:3128"
                                   << "proxy"
                                   << "3128";
        QTest::newRow("no colon") << "proxy"
                                  << "proxy"
                                  << "";
        QTest::newRow("leading colon") << ":8080"
                                       << ""
                                       << "8080";
        QTest::newRow("per protocol") << "http=a:1;https=b:2"
                                      << "http=a"
                                      << "1;https=b:2";
        QTest::newRow("empty") << ""
                               << ""
                               << "";
    }
    void textBeforeAfter()
    {
        QFETCH(QString, value);
        QFETCH(QString, before);
        QFETCH(QString, after);
        QCOMPARE(TextBefore(value, QLatin1Char(':')), before);
        QCOMPARE(TextAfter(value, QLatin1Char(':')), after);
    }

    void proxySnapshotIsConsistent()
    {
        SettingsStore store;
        std::atomic<bool> stop{false};
        std::atomic<int> torn{0};
        std::thread reader([&] {
            while (!stop) {
                const ProxySettings p = store.proxy();
                if (p.ProxyAddr.isEmpty() ? !p.ProxyPort.isEmpty()
                                          : p.ProxyAddr.right(1) != p.ProxyPort.right(1))
                    ++torn;
            }
        });
        for (int i = 0; i < 20000; ++i) {
            Settings s;
            s.ProxyAddr = QStringLiteral("host%1").arg(i % 10);
            s.ProxyPort = QStringLiteral("80%1").arg(i % 10);
            store.set(s);
        }
        stop = true;
        reader.join();
        QCOMPARE(torn.load(), 0);
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
