// options.ini access, the start-up loaders and the theme palette.
#include "core/Mmain.h"
#include "core/Modini.h"
#include "platform/gbk.h"
#include "support/fixture.h"
#include <QFile>
#include <QProcess>
#include <QtTest>

namespace {
// A failed QVERIFY returns only from the function it stands in, so when the write fails the
// failure is recorded but the calling test runs on with whatever the file holds.
void writeFile(const QString& path, const QByteArray& bytes) { QVERIFY(WriteFile(path, bytes)); }
}

// Qt Test runs every private slot as a test, takes its rows from the slot of the same name ending
// in _data, and calls init and cleanup around each row. So no row sees a file that another row
// wrote through ini; what Mmain holds in its static members does carry over and is reset by the
// tests that need it.
class TestSettings : public QObject {
    Q_OBJECT
private slots:
    // Only the path is set here, and each test writes the content it needs. The "new file" row of
    // lineEndsKept relies on t.ini not being there yet.
    void init() {
        folder = std::make_unique<ProgramFolder>();
        ini = folder->file("t.ini");
    }
    // Runs after a failed row too. Without the reset, make_unique in the next init would build the
    // new folder while the old one still exists, as the old object goes only on assignment.
    void cleanup() { folder.reset(); }

    // Each row is a whole file, the section and key to ask for, and the value that must come back.
    // "dflt" is the default profileRules passes in and stands in none of the files, so where it is
    // expected, no value was found.
    void profileRules_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << QByteArray("[system]\nhname=A\n") << "system" << "hname" << "A";
        QTest::newRow("case of section and key") << QByteArray("[SYSTEM]\nHName=A\n") << "system" << "hname" << "A";
        QTest::newRow("blanks trimmed") << QByteArray("[system]\n  hname =  A B  \n") << "system" << "hname" << "A B";
        QTest::newRow("empty value reads as default") << QByteArray("[system]\nhname=\n") << "system" << "hname" << "dflt";
        QTest::newRow("missing key") << QByteArray("[system]\nother=1\n") << "system" << "hname" << "dflt";
        QTest::newRow("missing section") << QByteArray("[input]\nhname=1\n") << "system" << "hname" << "dflt";
        // The doubled backslashes are C++ escapes: the file holds C:\dicom\in;x. The semicolon
        // inside the value starts no comment, and the backslashes come back as they are.
        QTest::newRow("raw value, no escapes") << QByteArray("[input]\ndir=C:\\dicom\\in;x\n") << "input" << "dir" << "C:\\dicom\\in;x";
        QTest::newRow("CRLF") << QByteArray("[a]\r\nk=v\r\n") << "a" << "k" << "v";
        QTest::newRow("key in a later section") << QByteArray("[a]\nk=1\n[b]\nk=2\n") << "b" << "k" << "2";
        QTest::newRow("utf-8 chinese") << QByteArray("[system]\nhname=人民医院\n") << "system" << "hname" << "人民医院";
        QTest::newRow("gbk file") << Gbk::Encode("[system]\nhname=人民医院\n") << "system" << "hname" << "人民医院";
        // Each line is read in its own encoding: one value in the code page
        // in a UTF-8 file garbles neither itself nor the others.
        const QByteArray mixed = "[system]\nhname=" + Gbk::Encode("市人民医院") + "\n[rptxm]\nrptfoot=本报告仅供临床参考\n";
        QTest::newRow("utf-8 line beside a gbk line") << mixed << "rptxm" << "rptfoot" << "本报告仅供临床参考";
        QTest::newRow("gbk line beside a utf-8 line") << mixed << "system" << "hname" << "市人民医院";
        // The escape \xff ends at the following \n because a backslash is no hex digit. A letter
        // from a to f put straight after it would be read as part of the number.
        QTest::newRow("a stray byte spoils only its own line")
            << QByteArray("[a]\nx=好\xff\ny=人民医院\n") << "a" << "y" << "人民医院";
    }
    void profileRules() {
        QFETCH(QByteArray, content);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        writeFile(ini, content);
        QCOMPARE(Modini::ReadIni(section, key, "dflt", ini), expected);
    }

    // Short values in the code page are often UTF-8 by chance (史强 as
    // UTF-8 is "ʷǿ"), and UTF-8 values the code page ("医院" in the code page
    // is "鍖婚櫌"): such a line is read in the encoding of the file's other
    // lines, or, when they do not tell, in the one it looks like.
    void eachLineReadInItsFilesEncoding_data() {
        // A key left out of this list is not checked. The rows with a bad byte use that: hname is
        // damaged there, and only its neighbours have to read correctly.
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("expected");  // key=value in [system]
        // With one value in the file there are no other lines to judge by, so its own look must
        // decide. 史强 is CA B7 C7 BF in the code page, which is also two valid two-byte UTF-8
        // characters.
        for (const char* name : {"史强", "谢", "叶", "石", "强", "卢", "路", "医院", "谢叶石"})
            QTest::addRow("gbk, %s alone", name) << Gbk::Encode(QString("[system]\nmachine=") + name + "\n")
                                                  << QStringList{QString("machine=") + name};
        QTest::newRow("gbk, such names alone")
            << Gbk::Encode("[system]\nmachine=史强\ndoctor=谢\nnurse=叶\nhname=医院\n")
            << QStringList{"machine=史强", "doctor=谢", "nurse=叶", "hname=医院"};
        // hname settles the encoding for this file: 市 is CA D0 in the code page, and D0 cannot
        // follow CA in UTF-8. The short names, valid in both encodings, have to follow it.
        QTest::newRow("gbk, such names beside names that are gbk alone")
            << Gbk::Encode("[system]\nhname=市人民医院\nmachine=石强\nfoot=本报告仅供临床参考\ndoctor=陆\n")
            << QStringList{"hname=市人民医院", "machine=石强", "foot=本报告仅供临床参考", "doctor=陆"};
        QTest::newRow("utf-8") << QByteArray("[system]\nhname=人民医院\nmachine=史强\nfont=宋体\nplace=医院\n")
                               << QStringList{"hname=人民医院", "machine=史强", "font=宋体", "place=医院"};
        // 宋体 is six bytes in UTF-8, which also pass as three two-byte characters of the code page.
        // No line here tells, so both are read by their look, this time as UTF-8.
        QTest::newRow("utf-8, names that are gbk as well alone")
            << QByteArray("[system]\nmachine=史强\nfont=宋体\n") << QStringList{"machine=史强", "font=宋体"};
        // A value cut inside its last character is no UTF-8 but is the code
        // page: the other lines still read as UTF-8.
        QTest::newRow("utf-8 with one bad byte")
            << QByteArray("[system]\nhname=人民医\xE9\nmachine=史强\nfont=宋体\nfoot=本报告仅供临床参考\n")
            << QStringList{"machine=史强", "font=宋体", "foot=本报告仅供临床参考"};
        // The damaged hname is the only line left that is not valid in both encodings, and it
        // points to the code page: 3 * 3 + 1 = 10 bytes, five pairs. The two ambiguous lines must
        // not follow it. In the row above, foot speaks against it, as its 9 * 3 = 27 bytes cannot
        // be split into pairs.
        QTest::newRow("utf-8 with one bad byte, the rest ambiguous")
            << QByteArray("[system]\nhname=人民医\xE9\nmachine=史强\nfont=宋体\n")
            << QStringList{"machine=史强", "font=宋体"};
        // An older file into which an earlier version wrote keys in UTF-8.
        QTest::newRow("gbk with utf-8 lines")
            << Gbk::Encode("[system]\nhname=市人民医院\nmachine=史强\n") + "font=宋体\nplace=医院\n"
            << QStringList{"hname=市人民医院", "machine=史强", "font=宋体", "place=医院"};
        // Neither line proves anything about the other, so each is read by its own look and the
        // two come out in different encodings.
        QTest::newRow("gbk and utf-8 names, each both")
            << Gbk::Encode("[system]\nmachine=史强\n") + "font=宋体\n" << QStringList{"machine=史强", "font=宋体"};
        // A byte order mark says UTF-8.
        QTest::newRow("utf-8 with a byte order mark") << QByteArray("\xEF\xBB\xBF[system]\nname=café\n")
                                                      << QStringList{"name=café"};
    }
    // Reads each expected key back and rebuilds the key=value text, so that one comparison covers
    // the whole file. A key that is not found gives "key=" because the default is empty.
    void eachLineReadInItsFilesEncoding() {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, expected);
        writeFile(ini, content);
        QStringList read;
        for (const QString& e : expected) {
            const QString key = e.section('=', 0, 0);
            read << key + "=" + Modini::ReadIni("system", key, "", ini);
        }
        QCOMPARE(read, expected);
    }

    // The limit counts bytes of the code page, where a Chinese character takes two, not characters
    // or UTF-8 bytes: 71 of them are 142 bytes and come back whole, though they are 213 bytes in
    // UTF-8.
    void valuesAreCutTo143Bytes() {
        const QString ascii(200, 'x');
        QVERIFY(Modini::WriteIni("system", "hname", ascii, ini));
        QCOMPARE(Modini::ReadIni("system", "hname", "", ini), QString(143, 'x'));
        const QString chinese71 = QString("院").repeated(71);
        QVERIFY(Modini::WriteIni("system", "hname", chinese71, ini));
        QCOMPARE(Modini::ReadIni("system", "hname", "", ini), chinese71);
        // 72 Chinese characters are 144 bytes: the last one does not fit.
        QVERIFY(Modini::WriteIni("system", "hname", chinese71 + "院", ini));
        QCOMPARE(Modini::ReadIni("system", "hname", "", ini), chinese71);
        // A half character is never returned.
        QVERIFY(Modini::WriteIni("system", "hname", "x" + chinese71 + "院", ini));
        // One byte for x and 2 * 71 = 142 for the characters make exactly 143, so here the limit
        // falls between two characters and is used in full. In the case before, it fell inside the
        // 72nd.
        QCOMPARE(Gbk::ByteLength(Modini::ReadIni("system", "hname", "", ini)), 143);
    }

    // Covers the three places a write can end up: an existing key found in spite of different
    // case, a new key in an existing section, and a new section.
    void writeKeepsTheRestOfTheFile() {
        writeFile(ini, "; settings\n[system]\nhname=A\nskinid=2\n\n[input]\niport=104\n");
        QVERIFY(Modini::WriteIni("SYSTEM", "HNAME", "B", ini));
        QVERIFY(Modini::WriteIni("input", "dir", "/data/in", ini));
        QVERIFY(Modini::WriteIni("gridprint", "top", "10", ini));
        QCOMPARE(Modini::ReadIni("system", "hname", "", ini), QString("B"));
        QCOMPARE(Modini::ReadIni("system", "skinid", "", ini), QString("2"));
        QCOMPARE(Modini::ReadIni("input", "iport", "", ini), QString("104"));
        QCOMPARE(Modini::ReadIni("input", "dir", "", ini), QString("/data/in"));
        QCOMPARE(Modini::ReadIni("gridprint", "top", "", ini), QString("10"));
        QFile f(ini);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray all = f.readAll();
        QVERIFY(all.startsWith("; settings"));
        // Both spellings are counted together, so a second header added for the other case would
        // give 2.
        QCOMPARE(all.count("[system]") + all.count("[SYSTEM]"), 1);
        // The line must not take over the caller's spelling: HNAME=B would fail here.
        QVERIFY(all.contains("HName=B") || all.contains("hname=B"));
    }

    // A write keeps the line ends the file has; a new file gets LF, as the
    // delivered one has.
    void lineEndsKept_data() {
        QTest::addColumn<QByteArray>("before");  // empty: no file yet
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("LF") << QByteArray("[system]\nhname=A\nskinid=2\n") << QByteArray("[system]\nhname=B\nskinid=2\n");
        QTest::newRow("CR LF") << QByteArray("[system]\r\nhname=A\r\nskinid=2\r\n")
                               << QByteArray("[system]\r\nhname=B\r\nskinid=2\r\n");
        // The line written gets an LF even though the old last line had none.
        QTest::newRow("LF, no end at the last line") << QByteArray("[system]\nhname=A") << QByteArray("[system]\nhname=B\n");
        QTest::newRow("new file") << QByteArray() << QByteArray("[system]\nhname=B\n");
    }
    void lineEndsKept() {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        // An empty "before" leaves the file out altogether instead of making an empty one, so
        // WriteIni has to create it.
        if (!before.isEmpty()) writeFile(ini, before);
        QVERIFY(Modini::WriteIni("system", "hname", "B", ini));
        QFile f(ini);
        // Opened without QIODevice::Text, which would turn CR LF into LF while reading and hide
        // the difference this test is about.
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), after);
    }

    // The delivered file keeps its LF line ends when a key changes.
    void deliveredFileKeepsLf() {
        // The delivered file is only read. The change is made to a copy at ini.
        const QString delivered = ProgramFolder::deliveredFolder() + "/options.ini";
        QFile d(delivered);
        QVERIFY(d.open(QIODevice::ReadOnly));
        const QByteArray original = d.readAll();
        // A precondition: if the delivered file held a CR, the checks after the write would say
        // nothing about WriteIni.
        QVERIFY(!original.contains('\r'));
        writeFile(ini, original);
        QVERIFY(Modini::WriteIni("system", "skinid", "3", ini));
        QFile f(ini);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray written = f.readAll();
        QVERIFY(!written.contains('\r'));
        // Equal counts also require skinid to be in the delivered file already, since an added key
        // would bring one more line end.
        QCOMPARE(written.count('\n'), original.count('\n'));
    }

    // A write changes the line of its key alone: every other line keeps its
    // bytes, whatever its encoding; the key's line is written in the file's
    // encoding, and a value that is already there leaves even that line as
    // it was.
    void writeChangesOnlyItsLine_data() {
        // "after" is the exact content expected, byte for byte, so a row also fixes where a new
        // key or section goes and which blanks are kept.
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("after");
        // hname is in the code page and foot in UTF-8. Decoding the file as a whole and encoding
        // it again would spoil one of them, so lines that are not changed have to be carried over
        // as bytes.
        const QByteArray hname = "hname=" + Gbk::Encode("市人民医院") + "\n";
        const QByteArray foot = "rptfoot=本报告仅供临床参考\n";
        QTest::newRow("utf-8 file with one gbk value")
            << "[system]\n" + hname + "listindex=1\n[rptxm]\n" + foot << "system" << "listindex" << "2"
            << "[system]\n" + hname + "listindex=2\n[rptxm]\n" + foot;
        QTest::newRow("gbk file, key added") << Gbk::Encode("[system]\nhname=人民医院\nmachine=一号机\n") << "system"
                                            << "kz" << "1" << Gbk::Encode("[system]\nhname=人民医院\nmachine=一号机\n") + "kz=1\n";
        QTest::newRow("gbk file, chinese value replaced")
            << Gbk::Encode("[system]\nhname=人民医院\nmachine=一号机\n") << "system" << "machine" << "二号机"
            << Gbk::Encode("[system]\nhname=人民医院\nmachine=二号机\n");
        // The value is compared with what is already there.
        QTest::newRow("gbk file, same value") << Gbk::Encode("[system]\nhname=人民医院\n") << "system" << "hname"
                                             << "人民医院" << Gbk::Encode("[system]\nhname=人民医院\n");
        // The changed line loses the blanks around its key and value but keeps its own CR LF,
        // although the next line ends in LF. The byte order mark stays in front of the comment.
        QTest::newRow("byte order mark, mixed line ends, comment")
            << QByteArray("\xEF\xBB\xBF; 设置\r\n[system]\nskinid = 2 \r\nlistindex=1\n") << "system" << "skinid" << "3"
            << QByteArray("\xEF\xBB\xBF; 设置\r\n[system]\nskinid=3\r\nlistindex=1\n");
        QTest::newRow("a stray byte kept") << QByteArray("[a]\nx=\xff\xfe\ny=1\n") << "a" << "y" << "2"
                                          << QByteArray("[a]\nx=\xff\xfe\ny=2\n");
        // A file in the code page stays in it, whatever tells its encoding:
        // lines in the code page alone, or names that are UTF-8 as well.
        const QString olderFile = "[system]\nhname=市人民医院\nmachine=史强\n[input]\ndir=/data/影像\n";
        // The new value is valid in both encodings once encoded, so the result shows that the
        // file's encoding decides how it is written. QString(olderFile) makes a copy because
        // replace changes the string it is called on.
        QTest::newRow("gbk file, a name that is UTF-8 as well")
            << Gbk::Encode(olderFile) << "system" << "machine" << "谢叶"
            << Gbk::Encode(QString(olderFile).replace("史强", "谢叶"));
        QTest::newRow("gbk file of such names alone, key added")
            << Gbk::Encode("[system]\nmachine=史强\n") << "system" << "hname" << "人民医院"
            << Gbk::Encode("[system]\nmachine=史强\nhname=人民医院\n");
        // A new section goes to the end with an empty line before its header. valueIsOneLine
        // counts on the same layout.
        QTest::newRow("gbk file, section added") << Gbk::Encode(olderFile) << "font1" << "name" << "宋体"
                                                << Gbk::Encode(olderFile + "\n[font1]\nname=宋体\n");
        // 𠮷 is no character of GBK: GB18030's four bytes hold it, which are
        // never UTF-8, so the line and the file read as the code page still.
        QTest::newRow("gbk file, a character the code page lacks")
            << Gbk::Encode(olderFile) << "system" << "hname" << "𠮷祥医院"
            << Gbk::Encode(QString(olderFile).replace("市人民医院", "𠮷祥医院"));
        QTest::newRow("utf-8 file stays utf-8") << QByteArray("[system]\nhname=人民医院\nmachine=医院\n") << "system"
                                               << "machine" << "史强"
                                               << QByteArray("[system]\nhname=人民医院\nmachine=史强\n");
        // Plain ASCII lines favour neither encoding, and the new value is then written as UTF-8.
        QTest::newRow("ascii file, chinese value") << QByteArray("[system]\nskinid=2\n") << "system" << "hname"
                                                  << "史强" << QByteArray("[system]\nskinid=2\nhname=史强\n");
    }
    // Compares the raw bytes first, then reads the value back: the line written must also be
    // recognised in the right encoding among the lines around it.
    void writeChangesOnlyItsLine() {
        QFETCH(QByteArray, before);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QByteArray, after);
        writeFile(ini, before);
        QVERIFY(Modini::WriteIni(section, key, value, ini));
        QCOMPARE(ReadFile(ini), after);
        QCOMPARE(Modini::ReadIni(section, key, "", ini), value);
    }

    // A value is one line: a line break in it never becomes a key or section.
    void valueIsOneLine_data() {
        // "expected" is what ReadIni gives back, with "dflt" as its default. The text after each
        // break imitates a section and a key, which would redirect dir if it reached the file as
        // lines.
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("line feed, key replaced") << "system" << "hname" << "A\n[input]\ndir=/etc" << "A";
        QTest::newRow("carriage return, key added") << "system" << "newkey" << "A\r[input]\rdir=/etc" << "A";
        QTest::newRow("CR LF, section added") << "gridprint" << "top" << "10\r\n[input]\r\ndir=/etc\r\n" << "10";
        // Cut at its first break this value is empty, and an empty value reads as the default.
        QTest::newRow("break first") << "system" << "hname" << "\n[input]\ndir=/etc" << "dflt";
        QTest::newRow("no break, kept whole") << "system" << "hname" << "A [input] dir=/etc" << "A [input] dir=/etc";
    }
    void valueIsOneLine() {
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, expected);
        // Split at LF this gives 7 pieces: six lines, the blank one among them, and an empty piece
        // after the last LF. The count at the end starts from that.
        writeFile(ini, "[system]\nhname=Old\nskinid=2\n\n[input]\ndir=/data/in\n");
        QVERIFY(Modini::WriteIni(section, key, value, ini));
        QCOMPARE(Modini::ReadIni(section, key, "dflt", ini), expected);
        QCOMPARE(Modini::ReadIni("system", "skinid", "", ini), QString("2"));
        QCOMPARE(Modini::ReadIni("input", "dir", "", ini), QString("/data/in"));
        QFile f(ini);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray all = f.readAll();
        QVERIFY(!all.contains('\r'));
        const QStringList lines = QString::fromUtf8(all).split("\n");
        // count compares whole lines and the pattern below is tied to the line start, so the row
        // that keeps "[input] dir=/etc" inside its value adds to neither.
        QCOMPARE(lines.count("[input]"), 1);
        QCOMPARE(lines.filter(QRegularExpression("^dir=")).size(), 1);
        // Section lines, keys and blanks: one more line when a key or section was added.
        const int added = (section == "system" && key == "hname") ? 0 : (section == "system" ? 1 : 3);
        // A replaced key adds no line, newkey adds one, and a new section adds three: the empty
        // line, the header and the key.
        QCOMPARE(lines.size(), 7 + added);
    }

    // Reading and writing use different names, so each meets a file that does not exist. The null
    // QString() equals an empty string in the comparison.
    void missingFile() {
        QCOMPARE(Modini::ReadIni("system", "hname", "", folder->file("none.ini")), QString());
        QVERIFY(Modini::WriteIni("system", "hname", "new", folder->file("new.ini")));  // created on demand
        QCOMPARE(Modini::ReadIni("system", "hname", "", folder->file("new.ini")), QString("new"));
    }

    // A write that cannot be made is refused and leaves everything as it was.
    // All but the last case hold for root as well.
    void failedWrite_data() {
        // "kind" selects both what is prepared before the write and what must be unchanged after
        // it.
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("kind");
        QTest::newRow("folder missing") << "nofolder/x.ini" << "none";
        QTest::newRow("a file where the folder should be") << "plain.txt/x.ini" << "file above";
        QTest::newRow("a folder in place of the file") << "dir.ini" << "folder";
        QTest::newRow("read-only file") << "t.ini" << "read-only";
    }
    void failedWrite() {
        QFETCH(QString, target);
        QFETCH(QString, kind);
        const QString path = folder->file(target);
        if (kind == "file above") writeFile(folder->file("plain.txt"), "plain text\n");
        if (kind == "folder") QVERIFY(QDir().mkpath(path));
        if (kind == "read-only") {
            // Permission bits do not stop root, so the write would succeed and the check below
            // would fail.
            if (geteuid() == 0) QSKIP("root may write a read-only file");
            writeFile(path, "[system]\nhname=A\n");
            QFile::setPermissions(path, QFile::ReadOwner);
        }
        QVERIFY(!Modini::WriteIni("system", "hname", "B", path));
        // A refused write must not leave its lock behind either. The listing at the end looks for
        // .lock files of other names in the program folder, hidden ones included.
        QVERIFY(!QFileInfo::exists(path + ".lock"));
        if (kind == "none") QVERIFY(!QFileInfo::exists(folder->file("nofolder")));
        if (kind == "file above") {
            QFile f(folder->file("plain.txt"));
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), QByteArray("plain text\n"));
        }
        if (kind == "folder") {
            QVERIFY(QFileInfo(path).isDir());
            QVERIFY(QDir(path).isEmpty());
        }
        // Reading must still work after the refusal: the old value from the read-only file, the
        // empty default where there is no readable file.
        QCOMPARE(Modini::ReadIni("system", "hname", "", path), kind == "read-only" ? QString("A") : QString());
        QCOMPARE(QDir(folder->path()).entryList(QDir::Files | QDir::Hidden).filter(".lock"), QStringList());
    }

    // Two programs writing different sections at once lose nothing.
    void concurrentWriters() {
        // Both sections exist from the start, so the two programs only add keys, each to its own
        // section of the same file. A write made from an outdated copy would drop keys the other
        // had just added.
        writeFile(ini, "[system]\n[input]\n");
        QProcess other;
        // Starts this same executable again. main sees --write-many and writes k0 to k99 with the
        // value w to [input] instead of running tests.
        other.start(QCoreApplication::applicationFilePath(), {"--write-many", ini});
        for (int i = 0; i < 100; ++i) QVERIFY(Modini::WriteIni("system", "k" + QString::number(i), "v", ini));
        QVERIFY(other.waitForFinished(30000));
        // The other program ends with 1 at its first refused write, so this tells a refused write
        // from one that was lost later.
        QCOMPARE(other.exitCode(), 0);
        for (int i = 0; i < 100; ++i) {
            QCOMPARE(Modini::ReadIni("system", "k" + QString::number(i), "", ini), QString("v"));
            QCOMPARE(Modini::ReadIni("input", "k" + QString::number(i), "", ini), QString("w"));
        }
    }

    // The first two columns are the texts written to the file, the last two the numbers the
    // loaders must make of them.
    void loaders_data() {
        QTest::addColumn<QString>("listindex");
        QTest::addColumn<QString>("skinid");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("skin");
        QTest::newRow("2 and 3") << "2" << "3" << 2 << 3;
        QTest::newRow("fraction rounds down") << "1.9" << "2.5" << 1 << 2;
        // An empty value is written here, not a missing key. ReadIni treats the two alike.
        QTest::newRow("absent starts at 1") << "" << "" << 1 << 1;
        QTest::newRow("non-numeric starts at 1") << "abc" << "x" << 1 << 1;
        // Numbers without a palette of their own are not replaced by 1. Skin 4 is used below to
        // see that the palette then stays as it was.
        QTest::newRow("other numbers kept") << "7" << "4" << 7 << 4;
    }
    void loaders() {
        QFETCH(QString, listindex);
        QFETCH(QString, skinid);
        QFETCH(int, mode);
        QFETCH(int, skin);
        // The loaders take no path, so the values go to the file IniPath names and not to ini.
        const QString path = Modini::IniPath();
        QVERIFY(Modini::WriteIni("system", "listindex", listindex, path));
        QVERIFY(Modini::WriteIni("system", "skinid", skinid, path));
        QVERIFY(Modini::WriteIni("system", "hname", "第一人民医院", path));
        // The palette is static and still holds what an earlier row loaded. Without the zeros, the
        // check for skin 4 could meet the values of another skin.
        Mmain::ThemePalette.fill(0);
        Mmain::LoadTheme();
        Mmain::LoadHospitalName();
        Mmain::LoadListIndex();
        QCOMPARE(Mmain::MainListMode, mode);
        QCOMPARE(Mmain::CurrentSkinId, skin);
        QCOMPARE(Mmain::HospitalName, QString("第一人民医院"));
        if (skin == 3) QCOMPARE(Mmain::ThemePalette[Mmain::ThemeLineColor], 0x004000);
        if (skin == 4) QCOMPARE(Mmain::ThemePalette[Mmain::TitleBarHeight], 0);  // left as it was
    }

    // The order matters, as every step works on the same static palette: 0 and 4 are tried on
    // zeros, and 7 straight after 3, whose values must survive it.
    void palette() {
        Mmain::ThemePalette.fill(0);
        Mmain::LoadThemePalette(0);
        Mmain::LoadThemePalette(4);
        for (int v : Mmain::ThemePalette) QCOMPARE(v, 0);
        Mmain::LoadThemePalette(1);
        QCOMPARE(Mmain::ThemePalette[0], 21);
        QCOMPARE(Mmain::ThemePalette[Mmain::GradientColor1], 0xA0A0A0);
        QCOMPARE(Mmain::ThemePalette[Mmain::ActiveListButtonColor], 0xE6E6E6);
        // The literal is too large for int and therefore unsigned. The cast gives the negative
        // number the palette holds, in the type QCOMPARE needs.
        QCOMPARE(Mmain::ThemePalette[Mmain::MenuBarColor2], int32_t(0x80000016));
        Mmain::LoadThemePalette(2);
        QCOMPARE(Mmain::ThemePalette[Mmain::ThemeLineColor], 0x9C3801);
        QCOMPARE(Mmain::ThemePalette[Mmain::MenuBarColor1], int32_t(0x8000000D));
        // Red is the lowest byte: 0x9C3801 splits into 0x01 = 1, 0x38 = 56 and 0x9C = 156.
        QCOMPARE(Mmain::PaletteColor(Mmain::ThemeLineColor), QColor(1, 56, 156));
        // Only validity is checked for an entry with the top bit set, so the test fixes no
        // particular colour for it.
        QVERIFY(Mmain::PaletteColor(Mmain::MenuBarColor1).isValid());
        Mmain::LoadThemePalette(3);
        QCOMPARE(Mmain::ThemePalette[Mmain::ButtonColor4], 0x00E096);
        QCOMPARE(Mmain::ThemePalette[Mmain::MenuBarColor2], 0xFFFFFF);
        Mmain::LoadThemePalette(7);
        QCOMPARE(Mmain::ThemePalette[Mmain::ButtonColor4], 0x00E096);
    }

    // The delta is added to each of the three bytes separately and each sum is held within 0 to
    // 255, so nothing carries over into the neighbouring byte.
    void colourRoutines_data() {
        QTest::addColumn<int>("color");
        QTest::addColumn<int>("delta");
        QTest::addColumn<int>("expected");
        QTest::newRow("clamp up") << 0x404040 << 300 << 0xFFFFFF;
        QTest::newRow("clamp down") << 0x404040 << -100 << 0;
        QTest::newRow("zero keeps") << 0x9C3801 << 0 << 0x9C3801;
        QTest::newRow("plain add") << 0x102030 << 16 << 0x203040;
        // 0xF0 + 32 = 272 is held at 0xFF, while 0x10 becomes 0x30 and 0x00 becomes 0x20.
        QTest::newRow("mixed clamp") << 0xF01000 << 32 << 0xFF3020;
    }
    void colourRoutines() {
        QFETCH(int, color);
        QFETCH(int, delta);
        QFETCH(int, expected);
        QCOMPARE(Mmain::ColorAdd(color, delta), expected);
    }

    // Uses a colour with three different bytes, so swapped parts would show, and then one with
    // every bit set, where each part must be limited to its own byte.
    void splitRgb() {
        Mmain::RgbParts p = Mmain::SplitRgb(0x9C3801);
        QCOMPARE(int(p.R), 1);
        QCOMPARE(int(p.G), 56);
        QCOMPARE(int(p.B), 156);
        p = Mmain::SplitRgb(0xFFFFFF);
        QCOMPARE(int(p.R), 255);
        QCOMPARE(int(p.G), 255);
        QCOMPARE(int(p.B), 255);
    }

private:
    // Owns the fixture of the current row. ini is a path inside it and is of use only while the
    // folder exists.
    std::unique_ptr<ProgramFolder> folder;
    QString ini;
};

// The writer's branch has to come first: qExec would read --write-many as an option of its own and
// refuse it.
int main(int argc, char** argv) {
    // The second writer of concurrentWriters.
    if (argc == 3 && QByteArray(argv[1]) == "--write-many") {
        // The writer shows nothing, so a QCoreApplication is enough for it.
        QCoreApplication app(argc, argv);
        for (int i = 0; i < 100; ++i)
            if (!Modini::WriteIni("input", "k" + QString::number(i), "w", QString::fromLocal8Bit(argv[2]))) return 1;
        return 0;
    }
    QApplication app(argc, argv);
    TestSettings t;
    // qExec returns the number of failed tests, so the program ends with 0 only when none failed.
    return QTest::qExec(&t, argc, argv);
}
#include "tst_settings.moc"
