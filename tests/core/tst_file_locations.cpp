#include "core/app_core.h"
#include "platform/file_locations.h"
#include "recording_sink.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <pwd.h>
#include <unistd.h>

using namespace lintavo;
using namespace lintavo::test;
using namespace Qt::StringLiterals;

namespace {

// An installation: bin/ holds the program, share/lintavo/data.db the
// template; a home with its XDG directories beside it.
struct Installation
{
    QTemporaryDir root;
    QString bin() const { return root.filePath(u"usr/bin/"_s); }
    QString templateDb() const { return root.filePath(u"usr/share/lintavo/data.db"_s); }
    QString home(const QString &dir) const { return root.filePath(u"home/"_s + dir); }

    Installation()
    {
        QDir().mkpath(bin());
        QDir().mkpath(root.filePath(u"usr/share/lintavo"_s));
        if (!QFile::copy(QStringLiteral(LINTAVO_DATA_DB), templateDb()))
            qFatal("cannot copy the template");
        qputenv("XDG_DATA_HOME", home(u"data"_s).toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", home(u"config"_s).toLocal8Bit());
        qputenv("XDG_CACHE_HOME", home(u"cache"_s).toLocal8Bit());
        qputenv("XDG_CONFIG_DIRS", (home(u"etc1"_s) + u':' + home(u"etc2"_s)).toLocal8Bit());
    }
};

} // namespace

class TestFileLocations : public QObject
{
    Q_OBJECT

private slots:
    void portableWhereDataDbIsBesideTheProgram()
    {
        Installation inst;
        QVERIFY(QFile::copy(inst.templateDb(), inst.bin() + u"data.db"_s));
        const FileLocations l = FileLocations::forExecutable(inst.bin());
        QVERIFY(l.portable);
        QCOMPARE(l.dataDir, inst.bin());
        QCOMPARE(l.configDir, inst.bin());
        QCOMPARE(l.cacheDir, inst.bin());
        QCOMPARE(l.systemConfigFiles, QStringList{inst.bin() + u"lintavo.ini"_s});
        QVERIFY(l.prepare().isEmpty());
        QVERIFY(!QFileInfo::exists(inst.home(u"data"_s)));
    }

    // A tree without data.db and without an installed template is a
    // portable one whose database is missing (the open box says so).
    void portableWithoutTemplate()
    {
        QTemporaryDir dir;
        const FileLocations l = FileLocations::forExecutable(dir.path() + u'/');
        QVERIFY(l.portable);
        QCOMPARE(l.dataDir, dir.path() + u'/');
    }

    void installedFollowsXdg()
    {
        Installation inst;
        const FileLocations l = FileLocations::forExecutable(inst.bin());
        QVERIFY(!l.portable);
        QCOMPARE(l.dataDir, inst.home(u"data/lintavo/"_s));
        QCOMPARE(l.configDir, inst.home(u"config/lintavo/"_s));
        QCOMPARE(l.cacheDir, inst.home(u"cache/lintavo/"_s));
        QCOMPARE(l.systemConfigFiles, (QStringList{inst.home(u"config/lintavo/lintavo.ini"_s),
                                                   inst.home(u"etc1/lintavo/lintavo.ini"_s),
                                                   inst.home(u"etc2/lintavo/lintavo.ini"_s)}));
        QCOMPARE(QFileInfo(l.templateDatabase).canonicalFilePath(),
                 QFileInfo(inst.templateDb()).canonicalFilePath());
    }

    // Installed and started without HOME (and without XDG directories):
    // the user's files go to the home the password database names, never
    // into "/".
    void withoutHomeTheUsersHomeIsTaken()
    {
        Installation inst;
        const QByteArray home = qgetenv("HOME");
        auto restore = qScopeGuard([home] { qputenv("HOME", home); });
        for (const char *name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
            qunsetenv(name);
        const passwd *user = getpwuid(getuid());
        QVERIFY(user && user->pw_dir);
        const QString own = QString::fromLocal8Bit(user->pw_dir);
        const FileLocations l = FileLocations::forExecutable(inst.bin());
        QVERIFY(!l.portable);
        QVERIFY(l.homeProblem.isEmpty());
        QCOMPARE(l.dataDir, QDir::cleanPath(own + u"/.local/share"_s) + u"/lintavo/"_s);
        QCOMPARE(l.cacheDir, QDir::cleanPath(own + u"/.cache"_s) + u"/lintavo/"_s);
    }

    // The first start copies the template; later starts keep the user's
    // database; lintavo.ini comes from the first directory that has one.
    void firstStartAndLater()
    {
        Installation inst;
        QDir().mkpath(inst.home(u"etc2/lintavo"_s));
        writeFile(inst.home(u"etc2/lintavo/lintavo.ini"_s),
                  "[Service]\r\nUrl=http://"
                  "system.example\r\n[OpenFoodFacts]\r\nEnabled=0\r\n[OpenBeautyFacts]\r\nEnabled="
                  "0\r\n[OpenPetFoodFacts]\r\nEnabled=0\r\n[OpenProductsFacts]\r\nEnabled=0\r\n");
        RecordingSink sink;
        {
            AppCore core(inst.bin(), sink);
            QCOMPARE(core.config().serviceUrl, u"http://system.example"_s);
            QVERIFY(core.openDatabase());
            core.loadSettings();
            core.saveSettings();
            QCOMPARE(core.optionIniPath(), inst.home(u"config/lintavo/option.ini"_s));
            QCOMPARE(core.newsCachePath(), inst.home(u"cache/lintavo/infa.txt"_s));
            // No news downloaded yet: the shipped ones are shown.
            QCOMPARE(QDir::cleanPath(core.newsPath()),
                     QDir::cleanPath(inst.root.filePath(u"usr/share/lintavo/infa.txt"_s)));
            writeFile(core.newsCachePath(), "T\r\nX\r\nhttp://x/\r\n");
            QCOMPARE(core.newsPath(), core.newsCachePath());
        }
        QVERIFY(QFileInfo::exists(inst.home(u"data/lintavo/data.db"_s)));
        QVERIFY(QFileInfo::exists(inst.home(u"config/lintavo/option.ini"_s)));
        QVERIFY(QFileInfo::exists(inst.home(u"cache/lintavo"_s)));
        QVERIFY(!QFileInfo::exists(inst.bin() + u"option.ini"_s));

        // The user's own lines survive the next start.
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"user"_s);
            db.setDatabaseName(inst.home(u"data/lintavo/data.db"_s));
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(
                q.exec(u"INSERT INTO data (gtin, ind_name, param2) VALUES ('111', 10, 'Co')"_s));
            db.close();
        }
        QSqlDatabase::removeDatabase(u"user"_s);
        {
            AppCore core(inst.bin(), sink);
            QVERIFY(core.openDatabase());
            QCOMPARE(core.database().countLines(u"111"_s), 1);
        }
        QVERIFY(sink.boxes.isEmpty());
    }

    // The user's data.db is a link: to a database it is used as before; a
    // dangling one is refused, the path named, and nothing is written where
    // it points.
    void databaseLinkInTheDataFolder()
    {
        Installation inst;
        QDir().mkpath(inst.home(u"data/lintavo"_s));
        const QString link = inst.home(u"data/lintavo/data.db"_s);
        const QString nowhere = inst.home(u"elsewhere.db"_s);
        QVERIFY(QFile::link(nowhere, link));
        RecordingSink sink;
        {
            AppCore core(inst.bin(), sink);
            QVERIFY(!core.openDatabase());
        }
        QVERIFY(!QFileInfo::exists(nowhere));
        QCOMPARE(sink.boxes.size(), 1);
        QVERIFY2(sink.boxes[0].second.contains(link), qPrintable(sink.boxes[0].second));

        // A link to a database.
        QVERIFY(QFile::copy(inst.templateDb(), nowhere));
        sink.boxes.clear();
        AppCore core(inst.bin(), sink);
        QVERIFY(core.openDatabase());
        QVERIFY(sink.boxes.isEmpty());
        QVERIFY(QFileInfo(link).isSymLink());
    }

    // A template that cannot be copied: the open-failure box names the path.
    void templateCannotBeCopied()
    {
        Installation inst;
        QDir().mkpath(inst.home(u"data"_s));
        QFile blocker(inst.home(u"data/lintavo"_s)); // a file where the directory goes
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        RecordingSink sink;
        AppCore core(inst.bin(), sink);
        QVERIFY(!core.openDatabase());
        QCOMPARE(sink.boxes.size(), 1);
        QCOMPARE(sink.boxes[0].first, u"Критическая ошибка.."_s);
        QVERIFY2(sink.boxes[0].second.contains(inst.home(u"data/lintavo/"_s)),
                 qPrintable(sink.boxes[0].second));
    }
};

QTEST_GUILESS_MAIN(TestFileLocations)
#include "tst_file_locations.moc"
