// Paths as a notification shows them: the home folder as "~", one line.
#include "ShownPath.h"

#include <QtTest>

// Checks how a file's path is shortened for display, in two parts. The table-driven test hands
// ShownPath::shown() a path and a home folder as plain strings, so its rows need no such files on
// disk. The link test goes through ShownPath::of(), which takes the path alone, and so builds a
// real folder and link in a temporary directory.
class TestShownPath : public QObject
{
    Q_OBJECT

private slots:
    void shown_data();
    void shown();
    void linksAreResolved();
};

void TestShownPath::shown_data()
{
    QTest::addColumn<QString>("real");
    QTest::addColumn<QString>("home");
    QTest::addColumn<QString>("shown");

    QTest::newRow("in the pictures folder") << "/home/ana/Pictures/Vistrel/snap8.png"
                                            << "/home/ana"
                                            << "~/Pictures/Vistrel/snap8.png";
    // The first nine characters match the home, so comparing text without regard to the folder
    // boundary would give "~2/snap8.png".
    QTest::newRow("a home that is a prefix of another") << "/home/ana2/snap8.png"
                                                        << "/home/ana"
                                                        << "/home/ana2/snap8.png";
    QTest::newRow("outside the home folder") << "/media/card/snap8.png"
                                             << "/home/ana"
                                             << "/media/card/snap8.png";
    // Every absolute path begins with this home, yet none is to be abbreviated.
    QTest::newRow("home of /") << "/snap8.png"
                               << "/"
                               << "/snap8.png";
    QTest::newRow("no home") << "/tmp/snap8.png" << QString() << "/tmp/snap8.png";
    // Longer than a line: the folders nearest the file, after an ellipsis.
    QTest::newRow("deep below the device root")
        << "/home/ana/.local/share/org.vistrel.Vistrel/device/mmc/mmca1/snapshot/snap12.png"
        << "/home/ana" << QString::fromUtf8("\u2026/device/mmc/mmca1/snapshot/snap12.png");
    // With no folder boundary to cut at, the name itself loses its start: 1 ellipsis + 43 letters
    // + 4 for ".png" makes 48 characters, and the extension survives.
    QTest::newRow("a name too long for a line")
        << "/tmp/" + QString(60, QLatin1Char('x')) + ".png" << QString()
        << QString::fromUtf8("\u2026") + QString(43, QLatin1Char('x')) + ".png";
}

void TestShownPath::shown()
{
    QFETCH(QString, real);
    QFETCH(QString, home);
    QFETCH(QString, shown);
    QCOMPARE(ShownPath::shown(real, home), shown);
    // size() counts UTF-16 units, so the ellipsis takes one of the allowed length.
    QVERIFY(ShownPath::shown(real, home).size() <= ShownPath::longest);
}

void TestShownPath::linksAreResolved()
{
    // The launcher's snapshot folder is a link to the pictures folder: the
    // file is shown where the user finds it.
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Pictures")));
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("Pictures")),
                        dir.filePath(QStringLiteral("snapshot"))));
    // Canonical, because the temporary directory may itself be reached through a link.
    const QString real = QFileInfo(dir.filePath(QStringLiteral("Pictures"))).canonicalFilePath();
    const QString shown = ShownPath::of(dir.filePath(QStringLiteral("snapshot/snap6.png")));
    // snap6.png is never created: the folder's link must be resolved even when the file does not
    // exist. Only the ending is compared, as what precedes it depends on the temporary directory.
    QVERIFY2(shown.endsWith(QStringLiteral("/Pictures/snap6.png")), qPrintable(shown));
    // Here the link is the last part of the path, and is followed too.
    QCOMPARE(ShownPath::of(dir.filePath(QStringLiteral("snapshot"))),
             ShownPath::shown(real, QDir::homePath()));
    // What -o - writes to is named, not looked up.
    QCOMPARE(ShownPath::of(QStringLiteral("standard output")), QStringLiteral("standard output"));
}

QTEST_GUILESS_MAIN(TestShownPath)
#include "tst_shownpath.moc"
