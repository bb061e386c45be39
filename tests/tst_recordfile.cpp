/*
 * Checks that a record of three 32-bit numbers, held in CaptureSettings, is read from and written
 * to a small file byte for byte. The data functions supply raw contents, and read() and write()
 * put them on disk and compare both the record and the file afterwards. A short file changes just
 * the bytes it holds, and a longer one keeps its tail. The read, missing-file and write tests
 * share one path in one temporary folder, so each of them first sets up or removes the file there.
 */
#include "CaptureSettings.h"

#include "TempRoot.h"

#include <QtTest>

#include <sys/stat.h>

namespace {

// Lays out each value lowest byte first, whatever the host's byte order: 7 becomes 07 00 00 00.
// The cast to unsigned makes -1 four ff bytes.
QByteArray littleEndian(std::initializer_list<qint32> values)
{
    QByteArray bytes;
    for (qint32 v : values) {
        const quint32 u = quint32(v);
        for (int i = 0; i < 4; ++i)
            bytes += char((u >> (8 * i)) & 0xff);
    }
    return bytes;
}

} // namespace

class TestRecordFile : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;
    QByteArray path() const { return QFile::encodeName(dir.filePath(QStringLiteral(".snapdat"))); }

private slots:
    void read_data();
    void read();
    void missingFileIsCreatedEmpty();
    void unopenableFileLeavesDefaults();
    void write_data();
    void write();
};

void TestRecordFile::read_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("interval");
    QTest::addColumn<int>("times");
    QTest::addColumn<int>("savePath");
    QTest::newRow("0 bytes") << QByteArray() << 5 << 1 << 0;
    // Four bytes cover interval alone, so times and savePath keep their defaults, 1 and 0.
    QTest::newRow("4 bytes") << littleEndian({9}) << 9 << 1 << 0;
    // Bytes 4 and 5 replace the low half of times; the high half is the default's.
    QTest::newRow("6 bytes") << littleEndian({11}) + QByteArray("\x34\x12", 2) << 11 << 0x1234 << 0;
    QTest::newRow("12 bytes") << littleEndian({10, 3, 1}) << 10 << 3 << 1;
    // The fourth number, 99, lies past the record and is ignored.
    QTest::newRow("16 bytes") << littleEndian({7, 15, 1, 99}) << 7 << 15 << 1;
    QTest::newRow("out of range") << littleEndian({-1, 1000000, 7}) << -1 << 1000000 << 7;
}

void TestRecordFile::read()
{
    QFETCH(QByteArray, content);
    TempRoot::writeFile(QFile::decodeName(path()), content);
    CaptureSettings record;
    QVERIFY(RecordFile::read(path().constData(), &record));
    QTEST(int(record.interval), "interval");
    QTEST(int(record.times), "times");
    QTEST(int(record.savePath), "savePath");
    // Reading must leave the file as it was, even when it is shorter than a record.
    QCOMPARE(TempRoot::readFile(QFile::decodeName(path())), content);
}

void TestRecordFile::missingFileIsCreatedEmpty()
{
    QFile::remove(QFile::decodeName(path()));
    CaptureSettings record;
    QVERIFY(RecordFile::read(path().constData(), &record));
    QCOMPARE(record.interval, 5);
    QCOMPARE(record.times, 1);
    QCOMPARE(record.savePath, 0);
    QVERIFY(QFileInfo::exists(QFile::decodeName(path())));
    QCOMPARE(QFileInfo(QFile::decodeName(path())).size(), 0);
}

void TestRecordFile::unopenableFileLeavesDefaults()
{
    const QByteArray folder = QFile::encodeName(dir.filePath(QStringLiteral("a-folder")));
    QDir().mkpath(QFile::decodeName(folder));
    const QByteArray fifo = QFile::encodeName(dir.filePath(QStringLiteral("a-fifo")));
    QCOMPARE(mkfifo(fifo.constData(), 0600), 0);
    const QByteArray noFolder = QFile::encodeName(dir.filePath(QStringLiteral("none/.snapdat")));
    for (const QByteArray &where : {folder, fifo, noFolder}) {
        CaptureSettings record;
        // 8 differs from the default 5, so a failed read that reset the record would show.
        record.interval = 8;
        QVERIFY(!RecordFile::read(where.constData(), &record)); // and no hang on the pipe
        QCOMPARE(record.interval, 8);
        QCOMPARE(record.times, 1);
        QVERIFY(!RecordFile::write(where.constData(), record));
    }
    QVERIFY(!QFileInfo::exists(QFile::decodeName(noFolder)));
}

void TestRecordFile::write_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::newRow("missing") << QByteArray() << littleEndian({7, 5, 1});
    QTest::newRow("shorter") << QByteArray("abc") << littleEndian({7, 5, 1});
    QTest::newRow("longer keeps its tail")
        << littleEndian({1, 2, 3}) + "tail" << littleEndian({7, 5, 1}) + "tail";
}

void TestRecordFile::write()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    // An earlier row or test may have left a file here, and "missing" needs none.
    QFile::remove(QFile::decodeName(path()));
    if (!before.isEmpty())
        TempRoot::writeFile(QFile::decodeName(path()), before);
    QVERIFY(RecordFile::write(path().constData(), CaptureSettings{7, 5, 1}));
    QCOMPARE(TempRoot::readFile(QFile::decodeName(path())), after);

    // Starting from zeros, which differ from 7, 5 and 1, proves that the values came from the
    // file.
    CaptureSettings back{0, 0, 0};
    QVERIFY(RecordFile::read(path().constData(), &back));
    QCOMPARE(back.interval, 7);
    QCOMPARE(back.times, 5);
    QCOMPARE(back.savePath, 1);
}

QTEST_GUILESS_MAIN(TestRecordFile)
#include "tst_recordfile.moc"
