/*
 * Checks IniFile against exact bytes on disk: how odd or damaged lines are read, how numbers are
 * parsed, and which bytes a write may change. Most tests pass their raw bytes through fileWith,
 * open an IniFile on the path it returns, and compare either the values read or, through bytesOf,
 * the whole file afterwards. Qt Test pairs a slot with its _data twin and runs it once per row, so
 * rows share only the temporary directory and the counter that numbers the files.
 */
#include "platform/error.h"
#include "platform/ini_file.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace lintavo;
using namespace Qt::StringLiterals;

// Profile files read and written as the Windows profile functions do.
class TestIniFile : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object, so files from earlier rows stay on disk until the run
    // ends; tests therefore need a new name for each file.
    QTemporaryDir m_dir;
    // Raised before use, so the first file is f1.ini. The write test draws its new%1.ini names
    // from the same counter, which keeps those unused too.
    int m_counter = 0;

    // Returns the path of a new file holding exactly these bytes. A short write ends the whole run
    // through qFatal, because a test on a truncated file would report a misleading result.
    QString fileWith(const QByteArray &bytes)
    {
        // Opened without QIODevice::Text, since text mode would turn \n into \r\n on Windows and
        // spoil the rows about line ends. The file is closed when f goes out of scope, before the
        // caller opens the path.
        const QString path = m_dir.filePath(QStringLiteral("f%1.ini").arg(++m_counter));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            qFatal("cannot write fixture");
        return path;
    }
    // Gives a marker text when the file cannot be opened, so that a missing file does not compare
    // equal to an empty one.
    static QByteArray bytesOf(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

private slots:
    void readString_data()
    {
        // The file column needs an explicit QByteArray in every row; the plain literals after it
        // become QString, which is what the other columns hold.
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected"); // "<default>" when the default comes back

        const QByteArray f0 = "[section1]\r\nname1=val1\r\nname2=\"val2\"\r\nname3\r\nname4=a\r\n"
                              "[section2]\r\n";
        // Same content with a lone CR after each line. If CR did not end a line, name4 could not
        // be found as a key of its own.
        QByteArray f0cr = f0;
        f0cr.replace("\r\n", "\r");
        QTest::newRow("key case") << f0 << "section1"
                                  << "NaMe1"
                                  << "val1";
        QTest::newRow("section case")
            << QByteArray("[SectionName]\r\nTestKey=TestValue\r\n") << "sectionname"
            << "TESTKEY"
            << "TestValue";
        QTest::newRow("CR only") << f0cr << "section1"
                                 << "name4"
                                 << "a";
        QTest::newRow("LF only") << QByteArray("[S]\nk=v\n") << "S"
                                 << "k"
                                 << "v";
        // Tab and vertical tab count as blanks here, so the name between the brackets comes out as
        // plain x.
        QTest::newRow("blanks in header") << QByteArray("[\tx\v]\r\nTestKey=v\r\n") << "x"
                                          << "TestKey"
                                          << "v";
        QTest::newRow("blank before header") << QByteArray(" [S]\r\nk=v\r\n") << "S"
                                             << "k"
                                             << "v";
        QTest::newRow("spaces around section arg") << QByteArray("[S]\r\nk=v\r\n") << "  S  "
                                                   << "k"
                                                   << "v";
        QTest::newRow("blanks around key") << QByteArray("[S]\r\n \tk\v =v\r\n") << "S"
                                           << "k"
                                           << "v";
        QTest::newRow("blanks around value") << QByteArray("[S]\r\nk= \t v \v \r\n") << "S"
                                             << "k"
                                             << "v";
        QTest::newRow("inner blanks kept") << QByteArray("[S]\r\nk=one  two\r\n") << "S"
                                           << "k"
                                           << "one  two";
        QTest::newRow("double quotes") << f0 << "section1"
                                       << "name2"
                                       << "val2";
        // Order matters: outer blanks go first, which brings the quotes to both ends, then the
        // pair is removed. Trimming again after that would lose the three blanks on each side of
        // v.
        QTest::newRow("blanks inside quotes") << QByteArray("[S]\r\nk=  \"   v   \"  \r\n") << "S"
                                              << "k"
                                              << "   v   ";
        QTest::newRow("single quotes") << QByteArray("[S]\r\nk=  '   v   '  \r\n") << "S"
                                       << "k"
                                       << "   v   ";
        // Quotes are removed only when both ends carry the same character, so this value keeps
        // both of them, and the blanks between them as well.
        QTest::newRow("mismatched quotes") << QByteArray("[S]\r\nk=  \"   v   '  \r\n") << "S"
                                           << "k"
                                           << "\"   v   '";
        // Just one layer is removed: '"v"' gives "v" with its double quotes still in place.
        QTest::newRow("outer pair only") << QByteArray("[S]\r\nk='\"v\"'\r\n") << "S"
                                         << "k"
                                         << "\"v\"";
        // A single quote character is both first and last in the value, so comparing the two ends
        // is not enough; a pair needs at least two characters.
        QTest::newRow("lone quote") << QByteArray("[S]\r\nk=\"\r\n") << "S"
                                    << "k"
                                    << "\"";
        QTest::newRow("missing section") << f0 << "notasection"
                                         << "name1"
                                         << "<default>";
        QTest::newRow("missing key") << f0 << "section1"
                                     << "notakey"
                                     << "<default>";
        // An empty section name does not reach entries that stand before the first header.
        QTest::newRow("before first header") << QByteArray("k=v\r\n[S]\r\nk2=v2\r\n") << ""
                                             << "k"
                                             << "<default>";
        // The last line has no line break, so the file also covers an unterminated entry; k=2
        // loses only because k=1 comes earlier.
        QTest::newRow("first key wins") << QByteArray("[S]\r\nk=1\r\nk2=x\r\nk=2") << "S"
                                        << "k"
                                        << "1";
        // The search stops at the first [S] even though it is empty; entries of a second section
        // with the same name are not merged in.
        QTest::newRow("first section wins") << QByteArray("[S]\r\n[S]\r\nk=v") << "S"
                                            << "k"
                                            << "<default>";
        QTest::newRow("line without =") << f0 << "section1"
                                        << "name3"
                                        << "<default>";
        // The key asked for includes the semicolon, so the row fails if the line is taken as an
        // entry named ";key".
        QTest::newRow("comment") << QByteArray("[S]\r\n;key=v\r\n") << "S"
                                 << ";key"
                                 << "<default>";
        QTest::newRow("indented comment") << QByteArray("[S]\r\n ;TestKey=v\r\n") << "S"
                                          << "TestKey"
                                          << "<default>";
        QTest::newRow("no inline comment") << QByteArray("[S]\r\nk=v ;c\r\n") << "S"
                                           << "k"
                                           << "v ;c";
        QTest::newRow("hash is no comment") << QByteArray("[S]\r\n#c=v\r\n") << "S"
                                            << "#c"
                                            << "v";
        // Whatever follows the bracket on a header line is dropped, not read as the first entry.
        QTest::newRow("text after ]") << QByteArray("[S]k=v\r\n") << "S"
                                      << "k"
                                      << "<default>";
        // Without a closing bracket the name runs to the end of the line and is then trimmed, so
        // "S   " matches S.
        QTest::newRow("header without ]") << QByteArray("[S   \r\nk=v\r\n") << "S"
                                          << "k"
                                          << "v";
        QTest::newRow("name ends at first ]") << QByteArray("[sec]whoops]\r\nk=v\r\n") << "sec"
                                              << "k"
                                              << "v";
        QTest::newRow("placement key")
            << QByteArray("[Window]\r\nNormPos(1280x1024)=10,20\r\n") << "window"
            << "normpos(1280X1024)"
            << "10,20";
        // A key that is present with nothing after = gives an empty string; the default is for
        // keys that are not found.
        QTest::newRow("empty value is no default") << QByteArray("[S]\r\nk=\r\n") << "S"
                                                   << "k"
                                                   << "";
        QTest::newRow("split at first =") << QByteArray("[S]\r\nk=a=b\r\n") << "S"
                                          << "k"
                                          << "a=b";
        // There is no byte order mark and the bytes are not valid UTF-8: 0xCF opens a two-byte
        // sequence, but 0xF0 cannot continue one. Each byte must come out as one Windows-1251
        // letter.
        QTest::newRow("windows-1251 value")
            << QByteArray("[S]\r\nk=\xcf\xf0\xe8\xe2\xe5\xf2\r\n") << "S"
            << "k" << QStringLiteral("Привет");
        // The three mark bytes stand right before the bracket and must be skipped, or the first
        // line would not be seen as a header.
        QTest::newRow("utf-8 with byte order mark")
            << "\xEF\xBB\xBF" + QStringLiteral("[S]\r\nk=Привет\r\n").toUtf8() << "S"
            << "k" << QStringLiteral("Привет");
    }

    // Passes "<default>" as the fallback, so a row that expects this text shows the lookup found
    // nothing, which an empty string could not tell apart from an empty value.
    void readString()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        const IniFile ini(fileWith(file));
        QCOMPARE(ini.readString(section, key, QStringLiteral("<default>")), expected);
    }

    void missingFileGivesDefault()
    {
        const IniFile ini(m_dir.filePath(QStringLiteral("none.ini")));
        QCOMPARE(ini.readString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("d")),
                 QStringLiteral("d"));
        QCOMPARE(ini.readInteger(QStringLiteral("S"), QStringLiteral("k"), 7), 7);
        // Reading must not leave an empty file behind.
        QVERIFY(!QFile::exists(ini.path()));
    }

    void readInteger_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("expected"); // default is 77
        QTest::newRow("decimal") << QByteArray("32833") << 32833;
        QTest::newRow("plus") << QByteArray("+1") << 1;
        QTest::newRow("negative") << QByteArray("-5") << -5;
        // 0x8041 is 8 * 4096 + 4 * 16 + 1 = 32833, the same number as in the decimal row.
        QTest::newRow("hex") << QByteArray("0x8041") << 32833;
        QTest::newRow("hex upper X") << QByteArray("0X41") << 65;
        // Base detection in the C style would take 010 as octal and give 8.
        QTest::newRow("leading zero is decimal") << QByteArray("010") << 10;
        QTest::newRow("trimmed") << QByteArray("  12 ") << 12;
        QTest::newRow("quoted") << QByteArray("\"7\"") << 7;
        QTest::newRow("word") << QByteArray("yes") << 77;
        // The whole text has to be a number; leading digits are not enough, so 12 is not returned
        // here, nor for 12.7 below.
        QTest::newRow("trailing letters") << QByteArray("12abc") << 77;
        QTest::newRow("decimal point") << QByteArray("12.7") << 77;
        QTest::newRow("bare 0x") << QByteArray("0x") << 77;
        QTest::newRow("bad hex") << QByteArray("0xZZ") << 77;
        // Differs from readString, where an empty value counts as found: no number can be made
        // from it, so the default is used.
        QTest::newRow("empty") << QByteArray("") << 77;
        // This is 2 to the power 32. Cut down to 32 bits it would become 0, so the range has to be
        // checked before the value is narrowed.
        QTest::newRow("out of range") << QByteArray("4294967296") << 77;
    }

    void readInteger()
    {
        QFETCH(QByteArray, value);
        QFETCH(int, expected);
        // The value goes in unescaped between = and CRLF, so blanks and quotes in a row reach the
        // parser as they are. The lookup below uses other letter case for section and key on
        // purpose.
        const IniFile ini(fileWith("[Option]\r\nk=" + value + "\r\n"));
        QCOMPARE(ini.readInteger(QStringLiteral("option"), QStringLiteral("K"), 77), expected);
    }

    void write_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QByteArray>("initial");
        // Splitting keeps empty parts, so "App|key|" still yields three, the last one empty. A |
        // inside a name or value would shift the parts.
        QTest::addColumn<QStringList>("writes"); // section|key|value triples
        QTest::addColumn<QByteArray>("expected");

        QTest::newRow("creates file") << false << QByteArray() << QStringList{u"App|key|string"_s}
                                      << QByteArray("[App]\r\nkey=string\r\n");
        QTest::newRow("empty file, empty value")
            << true << QByteArray() << QStringList{u"App|key|"_s}
            << QByteArray("[App]\r\nkey=\r\n");
        QTest::newRow("sections at end")
            << true << QByteArray()
            << QStringList{u"App1|key1|s1"_s, u"App1|key2|s2"_s, u"App2|key4|s4"_s,
                           u"App3|key5|s5"_s}
            << QByteArray(
                   "[App1]\r\nkey1=s1\r\nkey2=s2\r\n[App2]\r\nkey4=s4\r\n[App3]\r\nkey5=s5\r\n");
        QTest::newRow("keys in call order")
            << true << QByteArray() << QStringList{u"S|z|"_s, u"S|a|"_s, u"S|y|"_s, u"S|b|"_s}
            << QByteArray("[S]\r\nz=\r\na=\r\ny=\r\nb=\r\n");
        // z is not there yet and goes after a; b is replaced in place; y goes after z; a is
        // replaced in place. The result is b, a, z, y.
        QTest::newRow("existing keys keep their place")
            << true << QByteArray("[S]\r\nb=value\r\na=value\r\n")
            << QStringList{u"S|z|"_s, u"S|b|"_s, u"S|y|"_s, u"S|a|"_s}
            << QByteArray("[S]\r\nb=\r\na=\r\nz=\r\ny=\r\n");
        // Names match without regard to case, but the spelling in the file wins over the one in
        // the call. The rewritten line ends in CRLF even though it had no line break before.
        QTest::newRow("key spelling kept, line gains CRLF")
            << true << QByteArray("[SectionName]\r\nTestKey=TestValue")
            << QStringList{u"SECTIONNAME|TESTKEY|TestValue2"_s}
            << QByteArray("[SectionName]\r\nTestKey=TestValue2\r\n");
        QTest::newRow("comments stay, new key after last entry")
            << true << QByteArray(";c0\r\n[S]\r\n;c1\r\nb=value\r\n;c2\r\na=value\r\n")
            << QStringList{u"S|z|"_s, u"S|a|"_s}
            << QByteArray(";c0\r\n[S]\r\n;c1\r\nb=value\r\n;c2\r\na=\r\nz=\r\n");
        // The new entry goes right after a=1 and not after the blank line, which stays as the gap
        // before [B].
        QTest::newRow("blank line between sections kept")
            << true << QByteArray("[A]\r\na=1\r\n\r\n[B]\r\nb=1\r\n") << QStringList{u"A|c|3"_s}
            << QByteArray("[A]\r\na=1\r\nc=3\r\n\r\n[B]\r\nb=1\r\n");
        // Only the line of b changes, and its LF becomes CRLF. The LF and CR ends elsewhere and
        // the blanks around a = 1 must survive, so a save may not rebuild the file from parsed
        // entries.
        QTest::newRow("other lines byte for byte")
            << true << QByteArray("[S]\n  a = 1 \nb=2\n[T]\rx=y\r") << QStringList{u"S|b|3"_s}
            << QByteArray("[S]\n  a = 1 \nb=3\r\n[T]\rx=y\r");
        // Blanks are written as given, with no quotes put around them; a later read trims them.
        QTest::newRow("value verbatim") << false << QByteArray() << QStringList{u"S|k|  v  "_s}
                                        << QByteArray("[S]\r\nk=  v  \r\n");
        // The unfinished last line first gets a line break, since a header glued to it would not
        // start a line of its own.
        QTest::newRow("prefix bytes kept, CRLF before new section")
            << true << QByteArray("Data before") << QStringList{u"section1|key1|string1"_s}
            << QByteArray("Data before\r\n[section1]\r\nkey1=string1\r\n");
        QTest::newRow("placement key name")
            << true << QByteArray() << QStringList{u"mForm|NormPos(1280x1024)|0,0,640,480"_s}
            << QByteArray("[mForm]\r\nNormPos(1280x1024)=0,0,640,480\r\n");
        // With no entry to follow, the new one goes straight after the header, before [T] begins.
        QTest::newRow("header only section")
            << true << QByteArray("[S]\r\n[T]\r\nk=v\r\n") << QStringList{u"S|n|1"_s}
            << QByteArray("[S]\r\nn=1\r\n[T]\r\nk=v\r\n");
    }

    void write()
    {
        QFETCH(bool, exists);
        QFETCH(QByteArray, initial);
        QFETCH(QStringList, writes);
        QFETCH(QByteArray, expected);
        const QString path = exists ? fileWith(initial)
                                    : m_dir.filePath(QStringLiteral("new%1.ini").arg(++m_counter));
        // One object does all writes of a row, so a later write has to build on the earlier ones,
        // as when App1 gets its second key.
        IniFile ini(path);
        for (const QString &w : writes) {
            const QStringList p = w.split(QLatin1Char('|'));
            ini.writeString(p[0], p[1], p[2]);
        }
        // The object is still alive here and nothing was flushed by hand, so writeString must have
        // the bytes on disk when it returns.
        QCOMPARE(bytesOf(path), expected);
        // A fresh reader sees the values written.
        const QStringList last = writes.last().split(QLatin1Char('|'));
        // Expects the trimmed value because reading drops outer blanks. Reading drops a matching
        // pair of quotes too, so the last write of a row should not be a quoted value.
        QCOMPARE(IniFile(path).readString(last[0], last[1], QStringLiteral("<d>")),
                 last[2].trimmed());
    }

    // New text must take the encoding the file already has: one byte per letter here, cc e8 f0,
    // while the bytes of the name entry stay untouched.
    void writeKeepsWindows1251()
    {
        const QString path = fileWith("[S]\r\nname=\xcf\xf0\xe8\xe2\xe5\xf2\r\n");
        IniFile ini(path);
        ini.writeString(QStringLiteral("S"), QStringLiteral("other"), QStringLiteral("Мир"));
        QCOMPARE(bytesOf(path),
                 QByteArray("[S]\r\nname=\xcf\xf0\xe8\xe2\xe5\xf2\r\nother=\xcc\xe8\xf0\r\n"));
    }

    void writeKeepsHowOtherLinesRead()
    {
        // Found by fuzzing: once the only bytes that were not UTF-8 had been
        // rewritten, the rest of the file read as UTF-8 and changed meaning.
        const QString path = fileWith("[Option]\rProxyAddr=\xcf\xf0\xe8\nUseLan = a\xde\x95z\r\n");
        // 0xCF 0xF0 in ProxyAddr is invalid as UTF-8, but 0xDE 0x95 in UseLan would pass as one
        // two-byte character. Overwriting ProxyAddr with ASCII thus leaves only bytes that fit
        // both encodings.
        IniFile ini(path);
        const QString before = ini.readString(QStringLiteral("Option"), QStringLiteral("UseLan"));
        QCOMPARE(before, QStringLiteral("aЮ•z"));
        ini.writeString(QStringLiteral("Option"), QStringLiteral("ProxyAddr"),
                        QStringLiteral("host"));
        // A new object reads the file from its bytes alone, with no encoding remembered from the
        // time before the write.
        QCOMPARE(IniFile(path).readString(QStringLiteral("Option"), QStringLiteral("UseLan")),
                 before);
    }

    // With the mark present each letter of the new value takes two bytes, d0 9c d0 b8 d1 80. The
    // mark must stay in front, as it is what tells a later reader the encoding.
    void utf8FileKeepsItsByteOrderMark()
    {
        const QString path = fileWith("\xEF\xBB\xBF[S]\r\nk=1\r\n");
        IniFile ini(path);
        ini.writeString(QStringLiteral("s"), QStringLiteral("name"), QStringLiteral("Мир"));
        QCOMPARE(bytesOf(path),
                 QByteArray("\xEF\xBB\xBF[S]\r\nk=1\r\nname=\xD0\x9C\xD0\xB8\xD1\x80\r\n"));
    }

    // The header and its entries go, but the comment between them stays and now stands ahead of
    // [B].
    void eraseSection()
    {
        const QString path = fileWith("[A]\r\na=1\r\n;note\r\nb=2\r\n[B]\r\nc=3\r\n");
        IniFile ini(path);
        ini.eraseSection(QStringLiteral("a"));
        QCOMPARE(bytesOf(path), QByteArray(";note\r\n[B]\r\nc=3\r\n"));
        // Asked of the same object, so the erased keys may not linger in anything it holds in
        // memory.
        QVERIFY(ini.keys(QStringLiteral("A")).isEmpty());
    }

    // The comment and the line without = give no key, and the list ends where [T] begins.
    void keysInFileOrder()
    {
        const IniFile ini(fileWith("[S]\r\nb=1\r\n;c=2\r\nx\r\na=3\r\n[T]\r\nz=1\r\n"));
        QCOMPARE(ini.keys(QStringLiteral("s")), (QStringList{u"b"_s, u"a"_s}));
    }

    // A failed save has to raise Error with the path in its message, and must leave the old
    // content whole.
    void readOnlyFileRaisesNamingIt()
    {
        const QString path = fileWith("[S]\r\nk=1\r\n");
        QFile::setPermissions(path, QFileDevice::ReadOwner);
        IniFile ini(path);
        try {
            ini.writeString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("2"));
            QFAIL("no error raised");
        } catch (const Error &e) {
            QVERIFY2(e.message().contains(path), qPrintable(e.message()));
        }
        // Write access comes back before m_dir is cleaned up, as Windows refuses to delete a
        // read-only file.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // Still k=1: the file was not emptied or partly written before the failure showed.
        QCOMPARE(bytesOf(path), QByteArray("[S]\r\nk=1\r\n"));
    }
};

// Starts a QCoreApplication only, so the tests run without a display.
QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_ini_file.moc"
