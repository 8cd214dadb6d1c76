/*
 * Checks how the settings are read from option.ini, written back to it and announced by the model.
 * Most tests write a small file into a temporary folder, pass that folder with its trailing slash
 * to settings_file or SettingsModel, and compare the result as a Settings value or as raw bytes.
 * No window is involved. TextBefore and TextAfter, which split a text at a separator, are tested
 * here too.
 */
#include "platform/ini_file.h"
#include "settings/settings.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <thread>

using namespace lintavo;
using namespace Qt::StringLiterals;

class TestSettings : public QObject
{
    Q_OBJECT

private:
    // A file that cannot be opened ends the whole run through qFatal; QVERIFY would just return
    // from this helper and let the test go on without its file.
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
        // Reading must not create the file as a side effect.
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("option.ini"))));
    }

    void readForms_data()
    {
        QTest::addColumn<QByteArray>("section");
        QTest::addColumn<bool>("useLan");
        QTest::addColumn<int>("hotKey");
        // Hexadecimal is accepted on reading: 0x8041 is 32833. Writing uses decimal, as
        // roundTripKeepsOtherSections shows.
        QTest::newRow("hex hot key")
            << QByteArray("[Option]\r\nTrayHotKey=0x8041\r\n") << true << 32833;
        // Any number other than 0 counts as true, and the names of section and key match whatever
        // their case.
        QTest::newRow("UseLan 2 is true") << QByteArray("[option]\r\nuselan=2\r\n") << true << 0;
        QTest::newRow("UseLan 0") << QByteArray("[Option]\r\nUseLan=0\r\n") << false << 0;
        // A value that is not a number counts as missing, so UseLan keeps its default, true,
        // instead of becoming false.
        QTest::newRow("word gives default")
            << QByteArray("[Option]\r\nUseLan=yes\r\n") << true << 0;
        // 0x18041 does not fit the 16-bit field; cutting off the top bit leaves 0x8041.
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
        // The section is untidy on purpose: spaces around an equals sign, a quoted value, a
        // comment and five of the seven keys missing.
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
        // Keys already there stay in place but lose their spaces and quotes. The missing ones
        // follow the last key, ahead of the comment, and the other sections keep every byte.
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
        // All seven keys are written even when empty or at their defaults; here just ProxyAddr was
        // set.
        QCOMPARE(ini.keys(QStringLiteral("Option")),
                 (QStringList{u"UseLan"_s, u"UseProxy"_s, u"ProxyAddr"_s, u"ProxyPort"_s,
                              u"UseIEProperty"_s, u"TrayMin"_s, u"TrayHotKey"_s}));
    }

    // The split is at the first separator, which belongs to neither part. Without one, the whole
    // text is the part before and the part after is empty.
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

    // Whoever applies the settings hears of every change: the file's values
    // when they are read (the dialog first, then the tray), and every set().
    void modelAnnouncesLoadAndChanges()
    {
        QTemporaryDir dir;
        const QString dirPath = dir.path() + QLatin1Char('/');
        QFile f(dir.filePath(QStringLiteral("option.ini")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[Option]\r\nTrayMin=0\r\nTrayHotKey=32833\r\n");
        // Closing writes out the buffered text; without it the model could read an empty file.
        f.close();
        SettingsModel model;
        QStringList heard;
        // Each signal records a different field, so the list shows both the order of the signals
        // and that the file's values had been read by then.
        connect(&model, &SettingsModel::loaded, this,
                [&](const Settings &s) { heard << QStringLiteral("loaded %1").arg(s.TrayHotKey); });
        connect(&model, &SettingsModel::changed, this,
                [&](const Settings &s) { heard << QStringLiteral("changed %1").arg(s.TrayMin); });
        model.LoadSettings(dirPath);
        QCOMPARE(heard, (QStringList{u"loaded 32833"_s, u"changed 0"_s}));
        Settings s = model.get();
        model.set(s); // the same values still reach the tray
        s.TrayMin = true;
        model.set(s);
        QCOMPARE(heard,
                 (QStringList{u"loaded 32833"_s, u"changed 0"_s, u"changed 0"_s, u"changed 1"_s}));
        QVERIFY(model.get().TrayMin);
        // Saved from the settings in force.
        model.SaveSettings(dirPath);
        // Compares the file with the model, not with the local copy, so it covers what
        // SaveSettings takes from the model.
        QCOMPARE(settings_file::read(dirPath), model.get());
    }
};

// The guiless main creates no QApplication, so these tests run without a display.
QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
