/*
 * Checks a settings store that keeps group, key and value entries in a text file: how values
 * survive writing, how damaged or hand-written files are read, and what a write does when it
 * cannot be done. The usual path is to lay down a file, change it through one ZConfig, then look
 * at the bytes or open a second ZConfig on the same path, so that the answer comes from the disk
 * and not from the first object's memory. The constructor's second argument chooses between
 * writing at once (true) and keeping changes until flush() or destruction (false). Later tests add
 * other processes, a thread, a held folder lock and a stop pipe to see how writers share one file.
 */
#include "ZConfig.h"

#include "TempRoot.h"

#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <climits>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

class TestZConfig : public QObject
{
    Q_OBJECT

private:
    // One folder serves the whole run, since Qt Test calls the slots on a single object. Files
    // therefore outlive the test that made them: a new test needs a file name of its own, or a
    // local QTemporaryDir where it lists the folder.
    QTemporaryDir dir;
    QString file(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }

private slots:
    void roundTrip_data();
    void roundTrip();
    void numbers();
    void defaults();
    void rewriteKeepsTheRest();
    void writeThrough();
    void deferredWrite();
    void failedWriteKeepsOldFile();
    void unstorableNames();
    void invalidFiles_data();
    void invalidFiles();
    void handWrittenLayout();
    void oversizedFileIsNotReplaced();
    void noTemporaryFilesLeft();
    void concurrentWritersKeepEveryUpdate();
    void noWriteWithoutTheLock();
    void stopEndsTheWaitForTheLock_data();
    void stopEndsTheWaitForTheLock();
    void carriageReturnBeforeTheEqualsSign();
    void memoryStaysNearTheFileSize_data();
    void memoryStaysNearTheFileSize();
    void linkedStoreIsWrittenThrough();
    void markAndLineEndsAreKept();
    void lastLineEndingInCrKeepsItsValue();
    void unstorableTextIsRefused_data();
    void unstorableTextIsRefused();
    void raiseKeepsTheLargerNumber();
};

void TestZConfig::roundTrip_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("empty") << QString();
    QTest::newRow("plain") << QStringLiteral("espanol.lng");
    QTest::newRow("leading and trailing blanks") << QStringLiteral("  two sides \t");
    QTest::newRow("only blanks") << QStringLiteral("   ");
    QTest::newRow("equals") << QStringLiteral("a = b == c");
    QTest::newRow("comment marks") << QStringLiteral("# not a comment ; nor this");
    QTest::newRow("leading hash") << QStringLiteral("#x");
    QTest::newRow("commas") << QStringLiteral("one, two,three");
    QTest::newRow("quotes") << QStringLiteral("\"quoted\" and 'single'");
    QTest::newRow("lone quote") << QStringLiteral("\"");
    QTest::newRow("backslashes") << QStringLiteral("C:\\path\\n not a newline\\");
    QTest::newRow("line feeds") << QStringLiteral("first\nsecond\r\nthird\n");
    QTest::newRow("control characters") << QString::fromUtf8("tab\there \x01\x1f\x7f");
    QTest::newRow("brackets") << QStringLiteral("[GROUP]");
    QTest::newRow("non-ASCII") << QString::fromUtf8("Español, Русский, 中文, 😀");
    QTest::newRow("escape lookalikes") << QStringLiteral("\\x41 \\\" \\t");
}

void TestZConfig::roundTrip()
{
    // The rows share one file, so each write after the first replaces the value of the row before.
    QFETCH(QString, value);
    const QString path = file("roundtrip.cfg");
    {
        ZConfig store(path, true);
        QVERIFY(store.writeEntry(QStringLiteral("G"), QStringLiteral("K"), value));
    }
    // The first store is gone by now, so the value must come from the file. The default differs
    // from the rows' values, so a lost entry shows, and an empty stored value is told from an
    // absent one.
    ZConfig again(path, true);
    QCOMPARE(again.readEntry(QStringLiteral("G"), QStringLiteral("K"), QStringLiteral("default")),
             value);
}

void TestZConfig::numbers()
{
    const QString path = file("numbers.cfg");
    // The 5 is also the default asked for below. The file still holds 0 from the round before, so
    // a write that changed nothing would read back as 0 and not pass by way of the default.
    const int values[] = {0, 5, -3, INT_MAX, INT_MIN};
    for (int v : values) {
        {
            ZConfig store(path, true);
            QVERIFY(store.writeEntry(QStringLiteral("CONFIGURACION"), QStringLiteral("TOMA"), v));
        }
        ZConfig again(path, true);
        QCOMPARE(again.readNumEntry(QStringLiteral("CONFIGURACION"), QStringLiteral("TOMA"), 5), v);
    }
    ZConfig store(path, true);
    // Text that is not wholly an int gives the default, with no partial reading: "12abc" is not 12
    // and "1.5" is not 1. The last one is above INT_MAX, 2147483647, and must neither wrap nor be
    // clamped.
    const char *notNumbers[] = {"", "abc", "12abc", "1.5", "99999999999"};
    for (const char *text : notNumbers) {
        store.writeEntry(QStringLiteral("CONFIGURACION"), QStringLiteral("TOMA"),
                         QString::fromLatin1(text));
        QCOMPARE(store.readNumEntry(QStringLiteral("CONFIGURACION"), QStringLiteral("TOMA"), 5), 5);
    }
}

void TestZConfig::defaults()
{
    // A store on a file that does not exist answers with the defaults. The last check of this test
    // makes sure that asking did not create the file.
    ZConfig missing(file("does-not-exist.cfg"), false);
    QCOMPARE(missing.readEntry(QStringLiteral("IDIOMA"), QStringLiteral("LEER"),
                               QStringLiteral("espanol.lng")),
             QStringLiteral("espanol.lng"));
    QCOMPARE(missing.readNumEntry(QStringLiteral("CONFIGURACION"), QStringLiteral("TOMA"), 5), 5);

    const QString path = file("defaults.cfg");
    TempRoot::writeFile(path, "[A]\nX = 1\n");
    ZConfig store(path, false);
    QCOMPARE(store.readEntry(QStringLiteral("A"), QStringLiteral("Y"), QStringLiteral("d")),
             QStringLiteral("d"));
    QCOMPARE(store.readEntry(QStringLiteral("B"), QStringLiteral("X"), QStringLiteral("d")),
             QStringLiteral("d"));
    // Group and key names are case-sensitive: [A] X does not answer for [a] x.
    QCOMPARE(store.readEntry(QStringLiteral("a"), QStringLiteral("x"), QStringLiteral("d")),
             QStringLiteral("d"));
    QVERIFY(!QFile::exists(file("does-not-exist.cfg")));
}

void TestZConfig::rewriteKeepsTheRest()
{
    const QString path = file("neighbours.cfg");
    // CR LF line ends, comments, and a group that is followed by another one: the writes below
    // must change one line, add a line in the middle and add a group, leaving the rest as it was.
    TempRoot::writeFile(path, "# settings\r\n[CONFIGURACION]\r\nTOMA = 7\r\nOTHER = x\r\n\r\n"
                              "[IDIOMA]\r\n; hand comment\r\nLEER = english.lng\r\n");
    {
        ZConfig store(path, true);
        QVERIFY(store.writeEntry(QStringLiteral("CONFIGURACION"), QStringLiteral("TOMA"), 8));
        QVERIFY(store.writeEntry(QStringLiteral("CONFIGURACION"), QStringLiteral("NEW"),
                                 QStringLiteral("n")));
        QVERIFY(
            store.writeEntry(QStringLiteral("EXTRA"), QStringLiteral("K"), QStringLiteral("v")));
    }
    const QByteArray text = TempRoot::readFile(path);
    QVERIFY(text.contains("# settings"));
    QVERIFY(text.contains("; hand comment"));
    ZConfig store(path, true);
    QCOMPARE(store.readNumEntry(QStringLiteral("CONFIGURACION"), QStringLiteral("TOMA"), 5), 8);
    QCOMPARE(store.readEntry(QStringLiteral("CONFIGURACION"), QStringLiteral("OTHER")),
             QStringLiteral("x"));
    // This read also supports the order check at the end: indexOf gives -1 for text that is not
    // there, which would count as being before [IDIOMA].
    QCOMPARE(store.readEntry(QStringLiteral("CONFIGURACION"), QStringLiteral("NEW")),
             QStringLiteral("n"));
    QCOMPARE(store.readEntry(QStringLiteral("IDIOMA"), QStringLiteral("LEER")),
             QStringLiteral("english.lng"));
    QCOMPARE(store.readEntry(QStringLiteral("EXTRA"), QStringLiteral("K")), QStringLiteral("v"));
    // The new key went into its own group, not into the group after it.
    QVERIFY(text.indexOf("NEW") < text.indexOf("[IDIOMA]"));
}

void TestZConfig::writeThrough()
{
    const QString path = file("through.cfg");
    ZConfig writer(path, true);
    QVERIFY(writer.writeEntry(QStringLiteral("CONFIGURACION"), QStringLiteral("TOMA"), 21));
    // The writer is still open and has not been flushed, so the reader finds 21 only if writeEntry
    // itself put it into the file.
    ZConfig reader(path, true);
    QCOMPARE(reader.readNumEntry(QStringLiteral("CONFIGURACION"), QStringLiteral("TOMA"), 5), 21);

    // A second writer's entry survives the first writer's next write.
    QVERIFY(reader.writeEntry(QStringLiteral("IDIOMA"), QStringLiteral("LEER"),
                              QStringLiteral("english.lng")));
    // The writer last wrote before LEER was added. It has to take up the file's present content
    // before it changes TOMA; a rewrite from its own older copy would drop LEER.
    QVERIFY(writer.writeEntry(QStringLiteral("CONFIGURACION"), QStringLiteral("TOMA"), 22));
    ZConfig third(path, true);
    QCOMPARE(third.readEntry(QStringLiteral("IDIOMA"), QStringLiteral("LEER")),
             QStringLiteral("english.lng"));
}

void TestZConfig::deferredWrite()
{
    const QString path = file("deferred.cfg");
    {
        ZConfig store(path, false);
        QVERIFY(store.writeEntry(QStringLiteral("IDIOMA"), QStringLiteral("LEER"),
                                 QStringLiteral("english.lng")));
        // The store answers with its own pending entry although the file does not exist yet.
        QCOMPARE(store.readEntry(QStringLiteral("IDIOMA"), QStringLiteral("LEER")),
                 QStringLiteral("english.lng"));
        QVERIFY(!QFile::exists(path));
        QVERIFY(store.flush());
        QCOMPARE(ZConfig(path).readEntry(QStringLiteral("IDIOMA"), QStringLiteral("LEER")),
                 QStringLiteral("english.lng"));
        // Left unflushed on purpose: the end of this block destroys the store, and that must write
        // what is pending. The file holds english.lng until then, so the read below tells the two
        // apart.
        store.writeEntry(QStringLiteral("IDIOMA"), QStringLiteral("LEER"), QStringLiteral("b.lng"));
    }
    QCOMPARE(ZConfig(path).readEntry(QStringLiteral("IDIOMA"), QStringLiteral("LEER")),
             QStringLiteral("b.lng"));
}

void TestZConfig::failedWriteKeepsOldFile()
{
    // Missing folder: no folder is made, nothing is written.
    const QString missing = file("no-such-folder/ss.cfg");
    ZConfig store(missing, true);
    QVERIFY(!store.writeEntry(QStringLiteral("G"), QStringLiteral("K"), QStringLiteral("v")));
    QVERIFY(!QFileInfo::exists(file("no-such-folder")));
    ZConfig deferred(missing, false);
    // Even a deferred store reports the missing folder from writeEntry and not just from flush.
    QVERIFY(!deferred.writeEntry(QStringLiteral("G"), QStringLiteral("K"), QStringLiteral("v")));
    QVERIFY(!deferred.flush());

    // The folder vanishes while a store is open on a file in it.
    QDir().mkpath(file("vanishing"));
    const QString inVanishing = file("vanishing/ss.cfg");
    TempRoot::writeFile(inVanishing, "[G]\nK = old\n");
    // Opened while the file is there, so the failure has to be noticed at the write and not at
    // construction.
    ZConfig open(inVanishing, true);
    QDir(file("vanishing")).removeRecursively();
    QVERIFY(!open.writeEntry(QStringLiteral("G"), QStringLiteral("K"), QStringLiteral("new")));
    QVERIFY(!QFileInfo::exists(file("vanishing")));

    // The path is a pipe: nothing blocks, nothing replaces it.
    const QString pipe = file("pipe.cfg");
    // Opening a pipe in the ordinary blocking way waits for a partner at the other end, and there
    // is none. A store that did so, to read or to write, would hang the test here.
    QCOMPARE(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    ZConfig onPipe(pipe, true);
    QVERIFY(!onPipe.writeEntry(QStringLiteral("G"), QStringLiteral("K"), QStringLiteral("v")));
    QVERIFY(!QFileInfo(pipe).isFile());

    // The path is a link that leads nowhere: it is not replaced by a file.
    const QString dangling = file("dangling.cfg");
    QVERIFY(QFile::link(file("nowhere.cfg"), dangling));
    ZConfig onLink(dangling, true);
    QVERIFY(!onLink.writeEntry(QStringLiteral("G"), QStringLiteral("K"), QStringLiteral("v")));
    // isSymLink looks at the link itself, so it holds although the target does not exist.
    QVERIFY(QFileInfo(dangling).isSymLink());

    // The path is a folder: the write fails and the folder stays.
    QDir().mkpath(file("folder.cfg"));
    ZConfig onFolder(file("folder.cfg"), true);
    QVERIFY(!onFolder.writeEntry(QStringLiteral("G"), QStringLiteral("K"), QStringLiteral("v")));
    QVERIFY(QFileInfo(file("folder.cfg")).isDir());
}

void TestZConfig::unstorableNames()
{
    const QString path = file("names.cfg");
    TempRoot::writeFile(path, "[G]\nK = old\n");
    ZConfig store(path, true);
    // Names that would not be read back as written: blanks around a key are dropped on reading,
    // "a=b" would split at its equals sign, "[K" would look like a group header, "#K" like a
    // comment, and a line feed would end the line early.
    const QString bad[] = {QString(),
                           QStringLiteral(" K"),
                           QStringLiteral("K "),
                           QStringLiteral("a=b"),
                           QStringLiteral("[K"),
                           QStringLiteral("#K"),
                           QStringLiteral("a\nb")};
    for (const QString &key : bad)
        QVERIFY2(!store.writeEntry(QStringLiteral("G"), key, QStringLiteral("v")), qPrintable(key));
    QVERIFY(!store.writeEntry(QStringLiteral("G\n"), QStringLiteral("K"), QStringLiteral("v")));
    // Compared byte for byte, so a refused name must not cause even a harmless rewrite.
    QCOMPARE(TempRoot::readFile(path), QByteArray("[G]\nK = old\n"));
    // Odd but storable names round-trip.
    QVERIFY(store.writeEntry(QStringLiteral("a]b"), QStringLiteral("k#;[x"), QStringLiteral("v")));
    // The marks refused at the start of a key, '#' and '[', are allowed further in, and so is a
    // closing bracket within a group name.
    QCOMPARE(ZConfig(path).readEntry(QStringLiteral("a]b"), QStringLiteral("k#;[x")),
             QStringLiteral("v"));
}

void TestZConfig::invalidFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("expected"); // value of [G] K, "-" when absent

    QByteArray junk(64 * 1024, '\0');
    // A fixed seed gives the same bytes on every run, so a failure can be repeated. fillRange
    // counts 32-bit numbers, hence the size divided by 4.
    QRandomGenerator rng(42);
    rng.fillRange(reinterpret_cast<quint32 *>(junk.data()), junk.size() / 4);
    QTest::newRow("random bytes") << junk << QStringLiteral("-");
    // The line feed in front ends whatever line the junk left open, so that [G] starts a line of
    // its own.
    QTest::newRow("junk then entry") << junk + "\n[G]\nK = v\n" << QStringLiteral("v");
    // The length has to be given, as a plain C string would end at the first NUL: 4 bytes of
    // header, 8 for the entry's line with the NUL in its value, and 3 for the last line make 15.
    QTest::newRow("NUL bytes") << QByteArray("[G]\nK = a\0b\n\0\0\n", 15)
                               << QString::fromUtf8("a\0b", 3);
    // The literal is split before the b because a hex escape takes in every hex digit that
    // follows, and b is one. Each of the two invalid bytes is read as one U+FFFD, which is EF BF
    // BD in UTF-8.
    QTest::newRow("invalid UTF-8") << QByteArray("[G]\nK = a\xff\xfe"
                                                 "b\n")
                                   << QString::fromUtf8("a\xef\xbf\xbd\xef\xbf\xbd"
                                                        "b");
    QTest::newRow("megabyte line") << "[G]\n" + QByteArray(4 * 1024 * 1024, 'x') + "\nK = v\n"
                                   << QStringLiteral("v");
    QTest::newRow("key before any group")
        << QByteArray("K = early\n[G]\nK = v\n") << QStringLiteral("v");
    QTest::newRow("only before any group") << QByteArray("K = early\n") << QStringLiteral("-");
    QTest::newRow("duplicate keys: last wins")
        << QByteArray("[G]\nK = 1\nK = 2\n") << QStringLiteral("2");
    // The second [G] continues the first, and the later 3 wins over 1. The K of [H] in between
    // must not mix with them.
    QTest::newRow("duplicate groups merge")
        << QByteArray("[G]\nK = 1\n[H]\nK = x\n[G]\nK = 3\n") << QStringLiteral("3");
    QTest::newRow("unterminated header") << QByteArray("[G\nK = v\n") << QStringLiteral("-");
    QTest::newRow("no equals sign") << QByteArray("[G]\nK\nK v\n") << QStringLiteral("-");
    // A quote without its partner is part of the value and stays in it.
    QTest::newRow("unterminated quote")
        << QByteArray("[G]\nK = \"abc\n") << QStringLiteral("\"abc");
    // The file has K = "ab\" here. The last quote closes the value although a backslash stands
    // before it; the pair of quotes is dropped and the backslash kept.
    QTest::newRow("trailing backslash")
        << QByteArray("[G]\nK = \"ab\\\"\n") << QStringLiteral("ab\\");
}

void TestZConfig::invalidFiles()
{
    // The value is read twice, before and after an unrelated write, so that rewriting a damaged
    // file cannot change how the rest of it is understood. "-" is passed as the default and thus
    // stands for an absent entry.
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);
    const QString path = file("invalid.cfg");
    TempRoot::writeFile(path, content);
    {
        ZConfig store(path, true);
        QCOMPARE(store.readEntry(QStringLiteral("G"), QStringLiteral("K"), QStringLiteral("-")),
                 expected);
        // Writing into a damaged file works and keeps what was there.
        QVERIFY(store.writeEntry(QStringLiteral("NEW"), QStringLiteral("N"), 1));
    }
    ZConfig again(path, true);
    QCOMPARE(again.readEntry(QStringLiteral("G"), QStringLiteral("K"), QStringLiteral("-")),
             expected);
    QCOMPARE(again.readNumEntry(QStringLiteral("NEW"), QStringLiteral("N"), 0), 1);
}

void TestZConfig::handWrittenLayout()
{
    const QString path = file("pack.lng");
    // Covers what an editor or a person may leave: a byte order mark, blanks around group names,
    // keys and values, an equals sign with or without blanks, and quotes that keep the blanks
    // inside them.
    TempRoot::writeFile(path, "\xEF\xBB\xBF# A pack written by hand\r\n"
                              "[Info]\r\n  LNG=English  \r\n\r\n"
                              "[ LANGUAJE ]\r\n\tSMENU =   Start capture\r\n"
                              "PATH = \"  Save to  \"\r\nQUIT=\r\n");
    ZConfig pack(path, true);
    QCOMPARE(pack.readEntry(QStringLiteral("Info"), QStringLiteral("LNG"), QStringLiteral("-")),
             QStringLiteral("English"));
    QCOMPARE(pack.readEntry(QStringLiteral("LANGUAJE"), QStringLiteral("SMENU")),
             QStringLiteral("Start capture"));
    QCOMPARE(pack.readEntry(QStringLiteral("LANGUAJE"), QStringLiteral("PATH")),
             QStringLiteral("  Save to  "));
    // A key with nothing after its equals sign is present and empty, so the default "d" is not
    // used.
    QCOMPARE(
        pack.readEntry(QStringLiteral("LANGUAJE"), QStringLiteral("QUIT"), QStringLiteral("d")),
        QString());
    QCOMPARE(pack.readEntry(QStringLiteral("info"), QStringLiteral("LNG"), QStringLiteral("-")),
             QStringLiteral("-"));
}

void TestZConfig::oversizedFileIsNotReplaced()
{
    const QString path = file("huge.cfg");
    // The entry takes 10 bytes, so the file is 10 bytes over the limit. Its beginning can still be
    // read, but a write must be refused, because a rewrite could lose what lies beyond the limit.
    QByteArray content = "[G]\nK = v\n" + QByteArray(ZConfig::maxFileSize, '#');
    TempRoot::writeFile(path, content);
    ZConfig store(path, true);
    QCOMPARE(store.readEntry(QStringLiteral("G"), QStringLiteral("K")), QStringLiteral("v"));
    QVERIFY(!store.writeEntry(QStringLiteral("G"), QStringLiteral("K"), QStringLiteral("w")));
    QCOMPARE(QFileInfo(path).size(), content.size());
}

void TestZConfig::noTemporaryFilesLeft()
{
    // A folder of its own, since the shared one holds other tests' files and the listing below
    // must be exact. Hidden files are listed too, as a temporary file's name may start with a dot.
    QTemporaryDir clean;
    const QString path = clean.filePath(QStringLiteral("ss.cfg"));
    for (int i = 0; i < 20; ++i)
        ZConfig(path, true).writeEntry(QStringLiteral("CONFIGURACION"), QStringLiteral("TOMA"), i);
    QCOMPARE(QDir(clean.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("ss.cfg")});
}

// The macro only defines main(). The tests below it run as well, because the class declares them
// as slots and the moc file included at the end lists them.
QTEST_GUILESS_MAIN(TestZConfig)
void TestZConfig::concurrentWritersKeepEveryUpdate()
{
    // A large store, so that each read-change-replace takes a while, and
    // several processes writing their own entry into it at once.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ss.cfg"));
    QByteArray filler = "[FILLER]\n";
    for (int i = 0; i < 60000; ++i)
        filler += "line" + QByteArray::number(i) + " = some value to read\n";
    TempRoot::writeFile(path, filler);
    // Six writers with three rounds each make 18 entries, k0_0 to k5_2. If two writers read the
    // same old content, the later replacement would drop the other's entry, and one of the 18
    // would be missing below.
    constexpr int writers = 6;
    QList<pid_t> children;
    for (int w = 0; w < writers; ++w) {
        const pid_t child = fork();
        if (child == 0) {
            for (int round = 0; round < 3; ++round)
                ZConfig(path, true)
                    .writeEntry(QStringLiteral("W"), QStringLiteral("k%1_%2").arg(w).arg(round),
                                QStringLiteral("v"));
            // The child must end here: going on, it would fork writers of its own and finally
            // remove the folder under the others. Unlike exit(), _exit does not flush the output
            // buffers copied from the parent, which would print their text twice.
            _exit(0);
        }
        children << child;
    }
    for (pid_t child : std::as_const(children))
        waitpid(child, nullptr, 0);
    const ZConfig store(path, false);
    for (int w = 0; w < writers; ++w) {
        for (int round = 0; round < 3; ++round)
            QCOMPARE(
                store.readEntry(QStringLiteral("W"), QStringLiteral("k%1_%2").arg(w).arg(round)),
                QStringLiteral("v"));
    }
    // The last filler line, which shows that the large file was not cut short by the rewrites.
    QCOMPARE(store.readEntry(QStringLiteral("FILLER"), QStringLiteral("line59999")),
             QStringLiteral("some value to read"));
}

void TestZConfig::noWriteWithoutTheLock()
{
    // Another writer holds the lock longer than any earlier wait lasted (its
    // fsync stalls): this one waits, writes nothing meanwhile, then writes.
    const QString path = file("locked.cfg");
    TempRoot::writeFile(path, "[G]\nK = 1\n");
    // The writers' lock is a flock on the folder that holds the file. Such a lock belongs to the
    // opened descriptor, so it also holds off a thread of this same process that opens the folder
    // for itself.
    const int folder = ::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY);
    QCOMPARE(flock(folder, LOCK_EX), 0);
    std::atomic<bool> written{false};
    std::thread writer(
        [&] { written = ZConfig(path).writeEntry(QStringLiteral("G"), QStringLiteral("K"), 2); });
    // Long enough for a writer with a shorter time limit to give up or to go ahead without the
    // lock; either would show in the checks that follow.
    QTest::qWait(6000);
    QCOMPARE(TempRoot::readFile(path), QByteArray("[G]\nK = 1\n"));
    QVERIFY(!written);
    ::close(folder);
    // Closing the descriptor released the lock, so the writer can finish. The join comes before
    // the result is read and before the variables the thread refers to go out of scope.
    writer.join();
    QVERIFY(written);
    QCOMPARE(ZConfig(path).readNumEntry(QStringLiteral("G"), QStringLiteral("K")), 2);
}

void TestZConfig::stopEndsTheWaitForTheLock_data()
{
    QTest::addColumn<bool>("locked");
    QTest::newRow("another writer holds the lock") << true;
    QTest::newRow("the lock is free") << false;
}

void TestZConfig::stopEndsTheWaitForTheLock()
{
    QFETCH(bool, locked);
    // A stop that came before the write: no wait for a lock held elsewhere,
    // but a free lock is taken and the write done.
    const QString path = file("stopped.cfg");
    TempRoot::writeFile(path, "[G]\nK = 1\n");
    const int folder = ::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY);
    if (locked)
        QCOMPARE(flock(folder, LOCK_EX), 0);
    int stop[2];
    QCOMPARE(pipe(stop), 0);
    // The unread byte keeps the pipe's read end readable, so the stop is already pending when
    // writeEntry begins.
    QCOMPARE(::write(stop[1], "x", 1), ssize_t(1));
    ZConfig store(path);
    store.setStopSignal(stop[0]);
    // The stop ends only the waiting: with the lock free the write succeeds, with the lock held it
    // returns false at once, and the file keeps K = 1.
    QCOMPARE(store.writeEntry(QStringLiteral("G"), QStringLiteral("K"), 2), !locked);
    ::close(folder);
    ::close(stop[0]);
    ::close(stop[1]);
    QCOMPARE(store.errorString(),
             locked ? QStringLiteral("stopped while another program kept the settings store locked")
                    : QString());
    QCOMPARE(TempRoot::readFile(path), locked ? QByteArray("[G]\nK = 1\n") : "[G]\nK = 2\n");
}

void TestZConfig::carriageReturnBeforeTheEqualsSign()
{
    // Only blanks and tabs around a key are dropped: "K\r" is another key.
    const QString path = file("cr.cfg");
    TempRoot::writeFile(path, "[G]\nK\r= b\n");
    // Made without the second argument, the store writes through as well: the file is compared at
    // the end while the store is still open.
    ZConfig store(path);
    QCOMPARE(store.readEntry(QStringLiteral("G"), QStringLiteral("K"), QStringLiteral("-")),
             QStringLiteral("-"));
    QCOMPARE(store.readEntry(QStringLiteral("G"), QStringLiteral("K\r"), QStringLiteral("-")),
             QStringLiteral("b"));
    // K is not found, so it is added as a new line, and the entry "K\r" stays untouched.
    QVERIFY(store.writeEntry(QStringLiteral("G"), QStringLiteral("K"), QStringLiteral("c")));
    QCOMPARE(TempRoot::readFile(path), QByteArray("[G]\nK\r= b\nK = c\n"));
}

void TestZConfig::memoryStaysNearTheFileSize_data()
{
    // Very short lines, where any bookkeeping per line weighs most: a record of 24 bytes for each
    // one-byte line would take 24 times the file's size, far above the 5 times allowed below.
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("empty lines") << QByteArray("\n");
    QTest::newRow("short entries") << QByteArray("k=v\n");
}

void TestZConfig::memoryStaysNearTheFileSize()
{
    QFETCH(QByteArray, line);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ss.cfg"));
    // As large as the store reads, with room for the new entry.
    TempRoot::writeFile(path, "[G]\n" + line.repeated((ZConfig::maxFileSize - 64) / line.size()));
    // Read, looked up and rewritten in a process of its own, whose peak
    // memory is then compared with that of one that does nothing.
    const auto peakKiB = [&](bool work) {
        int ends[2];
        if (pipe(ends) != 0)
            return -1L;
        // A process's peak memory never goes down, so each measurement needs a fresh process. The
        // idle child gives the share that comes from the fork itself, which the subtraction below
        // removes.
        const pid_t child = fork();
        if (child == 0) {
            if (work) {
                ZConfig store(path, true);
                store.readEntry(QStringLiteral("G"), QStringLiteral("k"));
                store.writeEntry(QStringLiteral("G"), QStringLiteral("new"), QStringLiteral("v"));
            }
            // On Linux ru_maxrss is in KiB, the unit that the file size is converted to below.
            rusage usage{};
            getrusage(RUSAGE_SELF, &usage);
            const long kib = usage.ru_maxrss;
            // One long fits into the pipe's buffer, so the child can write it and exit without
            // waiting for the parent to read.
            [[maybe_unused]] const ssize_t sent = ::write(ends[1], &kib, sizeof kib);
            _exit(0);
        }
        // Stays -1 if nothing could be read from the pipe.
        long kib = -1;
        [[maybe_unused]] const ssize_t got = ::read(ends[0], &kib, sizeof kib);
        waitpid(child, nullptr, 0);
        close(ends[0]);
        close(ends[1]);
        return kib;
    };
    const long growth = peakKiB(true) - peakKiB(false);
    const long file = ZConfig::maxFileSize / 1024;
#if defined(__SANITIZE_ADDRESS__)
    const long allowed = 20 * file; // the sanitizer keeps freed memory a while
#else
    const long allowed = 5 * file;
#endif
    QVERIFY2(growth < allowed,
             qPrintable(QStringLiteral("%1 KiB for a %2 KiB file").arg(growth).arg(file)));
    // Shows that the measured child really stored its entry; a refused write would have kept the
    // memory low for the wrong reason.
    QCOMPARE(ZConfig(path).readEntry(QStringLiteral("G"), QStringLiteral("new")),
             QStringLiteral("v"));
}

void TestZConfig::linkedStoreIsWrittenThrough()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("real")));
    // The real file lies in another folder than the link, so the listing at the end can tell on
    // which side a temporary file was left.
    const QString real = dir.filePath(QStringLiteral("real/ss.cfg"));
    const QString link = dir.filePath(QStringLiteral("ss.cfg"));
    TempRoot::writeFile(real, "[G]\na = 1\n");
    QVERIFY(QFile::link(real, link));
    QVERIFY(ZConfig(link, true).writeEntry(QStringLiteral("G"), QStringLiteral("b"), 2));
    // Replacing the path by renaming a new file over it would have turned the link into a plain
    // file and left the real one unchanged.
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(TempRoot::readFile(real), QByteArray("[G]\na = 1\nb = 2\n"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
             QStringList{QStringLiteral("ss.cfg")}); // no temporary file beside the link
}

void TestZConfig::markAndLineEndsAreKept()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ss.cfg"));
    TempRoot::writeFile(path, "\xEF\xBB\xBF[G]\r\na = 1\r\n");
    ZConfig store(path, true);
    // The three ways a write changes the text, one after another: a value replaced in its line, a
    // key added at the end of its group, and a new group added after a blank line. Each new line
    // must end in CR LF like the old ones, and the mark must stay at the front.
    QVERIFY(store.writeEntry(QStringLiteral("G"), QStringLiteral("a"), 3));
    QVERIFY(store.writeEntry(QStringLiteral("G"), QStringLiteral("b"), 2));
    QVERIFY(store.writeEntry(QStringLiteral("H"), QStringLiteral("c"), 4));
    QCOMPARE(TempRoot::readFile(path),
             QByteArray("\xEF\xBB\xBF[G]\r\na = 3\r\nb = 2\r\n\r\n[H]\r\nc = 4\r\n"));
}

void TestZConfig::lastLineEndingInCrKeepsItsValue()
{
    // The file's last line ends in half a CR LF: the new line must not turn
    // that '\r' into part of the old line's value.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ss.cfg"));
    TempRoot::writeFile(path, "[G]\r\nK = \"  quo ]\r");
    // What this odd value reads as does not matter here, only that it reads the same after the
    // write.
    const QString before = ZConfig(path).readEntry(QStringLiteral("G"), QStringLiteral("K"));
    QVERIFY(ZConfig(path, true).writeEntry(QStringLiteral("H"), QStringLiteral("T"), 1));
    QCOMPARE(ZConfig(path).readEntry(QStringLiteral("G"), QStringLiteral("K")), before);
    // The '\r' already there gets just its '\n'. A whole CR LF after it would leave "\r\r\n", and
    // the first '\r' would then count as part of the value.
    QCOMPARE(TempRoot::readFile(path), QByteArray("[G]\r\nK = \"  quo ]\r\n\r\n[H]\r\nT = 1\r\n"));
}

void TestZConfig::unstorableTextIsRefused_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    // Half of a surrogate pair has no UTF-8 form. Encoded anyway it would become a replacement
    // character, and the store would read back something other than what was written.
    QTest::newRow("lone surrogate in the value") << "k" << QString(QChar(0xd800));
    QTest::newRow("lone surrogate in the key") << QString(QChar(0xdc00)) + "k"
                                               << "v";
    QTest::newRow("key starting with U+FEFF") << QString(QChar(0xfeff)) + "k"
                                              << "v";
}

void TestZConfig::unstorableTextIsRefused()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ss.cfg"));
    TempRoot::writeFile(path, "[G]\nold = 1\n");
    // Either stored exactly or refused: never success with something else.
    QVERIFY(!ZConfig(path, true).writeEntry(QStringLiteral("G"), key, value));
    QCOMPARE(TempRoot::readFile(path), QByteArray("[G]\nold = 1\n"));
}

void TestZConfig::raiseKeepsTheLargerNumber()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ss.cfg"));
    ZConfig store(path, true);
    // With nothing stored, even a negative number is written: an absent entry does not count as 0,
    // which would be larger than -3.
    QVERIFY(store.raiseNumEntry(QStringLiteral("G"), QStringLiteral("N"), -3)); // none stored yet
    QCOMPARE(ZConfig(path).readNumEntry(QStringLiteral("G"), QStringLiteral("N")), -3);
    // Another writer has gone further meanwhile: its number stays.
    QVERIFY(ZConfig(path, true).writeEntry(QStringLiteral("G"), QStringLiteral("N"), 11));
    // The store itself last wrote -3, but 9 has to be compared with the 11 now in the file.
    // Keeping the larger number counts as success, so the call returns true without lowering it.
    QVERIFY(store.raiseNumEntry(QStringLiteral("G"), QStringLiteral("N"), 9));
    QCOMPARE(ZConfig(path).readNumEntry(QStringLiteral("G"), QStringLiteral("N")), 11);
    // 12 is above the stored 11, so this time the number does change.
    QVERIFY(store.raiseNumEntry(QStringLiteral("G"), QStringLiteral("N"), 12));
    QCOMPARE(ZConfig(path).readNumEntry(QStringLiteral("G"), QStringLiteral("N")), 12);
}

#include "tst_zconfig.moc"
