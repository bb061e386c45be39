// Which part of the desktop a series shows, decided on tables of desktops
// without a server: a monitor by its name, a region within the desktop, and
// what the source does itself of it against what is cut from its picture.
#include "DesktopArea.h"

#include <QtTest>

// Puts the type into QVariant, which QTest needs to store it in a table column and QFETCH needs to
// read it back. The same holds for the layout type below.
Q_DECLARE_METATYPE(SourceAbilities)
Q_DECLARE_METATYPE(DesktopLayout)

namespace {

// The desktop is the rectangle around both monitors, 3200x1080. The second monitor is only 720
// high, so x 1920 to 3199 with y 720 to 1079 lies within the desktop and on no monitor. The rows
// on regions under the smaller output depend on that gap.
const DesktopLayout twoSideBySide{{{QStringLiteral("DP-1"), QRect(0, 0, 1920, 1080), 1.0},
                                   {QStringLiteral("HDMI-A-1"), QRect(1920, 0, 1280, 720), 1.5}},
                                  QRect(0, 0, 3200, 1080)};
// The same as Wayland's outputs: nothing between them.
const DesktopLayout twoOutputs{twoSideBySide.monitors, twoSideBySide.desktop, false};

} // namespace

// QTest runs resolved() and planned() once for each row of the _data() method of the same name, so
// a new case needs only a new row.
class TestDesktopArea : public QObject
{
    Q_OBJECT
private slots:
    void resolved_data();
    void resolved();
    void planned_data();
    void planned();
    void listed();
};

// An empty area has two meanings here: with no reason it is the whole desktop, with a reason it is
// a refusal. So each row states both.
void TestDesktopArea::resolved_data()
{
    QTest::addColumn<QString>("monitor");
    QTest::addColumn<QRect>("region");
    QTest::addColumn<DesktopLayout>("layout");
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QString>("why");

    const QString none;
    QTest::newRow("the whole") << none << QRect() << twoSideBySide << QRect() << none;
    QTest::newRow("a monitor by its name")
        << "HDMI-A-1" << QRect() << twoSideBySide << QRect(1920, 0, 1280, 720) << none;
    QTest::newRow("a monitor not there")
        << "DP-2" << QRect() << twoSideBySide << QRect()
        << "there is no monitor DP-2: its monitors are DP-1, HDMI-A-1";
    QTest::newRow("a monitor of a desktop that names none")
        << "DP-1" << QRect() << DesktopLayout{} << QRect()
        << "there is no monitor DP-1: this desktop names no monitors";
    QTest::newRow("a region across both") << none << QRect(1800, 100, 300, 200) << twoSideBySide
                                          << QRect(1800, 100, 300, 200) << none;
    // The last pixel that still fits: 3199 + 1 = 3200 and 1079 + 1 = 1080, just the desktop's
    // size.
    QTest::newRow("the desktop's corner")
        << none << QRect(3199, 1079, 1, 1) << twoSideBySide << QRect(3199, 1079, 1, 1) << none;
    // One pixel too wide: 3100 + 101 = 3201, past the right edge at 3200. The region is refused,
    // not trimmed.
    QTest::newRow("a region over the edge")
        << none << QRect(3100, 0, 101, 10) << twoSideBySide << QRect()
        << "the region 3100,0 101x10 is not within the desktop, 0,0 3200x1080; its monitors: "
           "DP-1 0,0 1920x1080, HDMI-A-1 1920,0 1280x720";
    QTest::newRow("a region left of the origin")
        << none << QRect(-1, 0, 10, 10) << twoSideBySide << QRect()
        << "the region -1,0 10x10 is not within the desktop, 0,0 3200x1080; its monitors: "
           "DP-1 0,0 1920x1080, HDMI-A-1 1920,0 1280x720";
    QTest::newRow("a region under the smaller output, on none")
        << none << QRect(2000, 800, 100, 100) << twoOutputs << QRect()
        << "the region 2000,800 100x100 is on none of the desktop's monitors: "
           "DP-1 0,0 1920x1080, HDMI-A-1 1920,0 1280x720";
    // Rows 700 to 719 are on the second output and 720 to 799 on none. Touching an output is
    // enough, and the region comes back at its full size.
    QTest::newRow("a region partly under the smaller output")
        << none << QRect(2000, 700, 100, 100) << twoOutputs << QRect(2000, 700, 100, 100) << none;
    // Known only from its pictures: the grab checks it.
    QTest::newRow("a region of a desktop of no known size")
        << none << QRect(5000, 5000, 10, 10) << DesktopLayout{} << QRect(5000, 5000, 10, 10)
        << none;
}

void TestDesktopArea::resolved()
{
    QFETCH(QString, monitor);
    QFETCH(QRect, region);
    QFETCH(DesktopLayout, layout);
    QFETCH(QRect, area);
    QFETCH(QString, why);

    QString said;
    QCOMPARE(DesktopArea::resolve({monitor, region, false}, layout, &said), area);
    QCOMPARE(said, why);
}

// The area, the pointer and the abilities go in; the other four columns are the plan expected from
// them.
void TestDesktopArea::planned_data()
{
    QTest::addColumn<QRect>("area");
    QTest::addColumn<bool>("pointer");
    QTest::addColumn<SourceAbilities>("abilities");
    QTest::addColumn<QRect>("native");
    QTest::addColumn<QRect>("cut");
    QTest::addColumn<bool>("drawn");
    QTest::addColumn<bool>("noted");

    const QRect part(10, 20, 30, 40);
    QTest::newRow("the whole, without the pointer")
        << QRect() << false << SourceAbilities{} << QRect() << QRect() << false << false;
    // The first ability decides whether the part goes to the source or is cut afterwards, the
    // second whether the source draws the pointer.
    QTest::newRow("a part the source grabs itself, the pointer it draws")
        << part << true << SourceAbilities{true, true} << part << QRect() << true << false;
    // The part is in either native or cut, not in both, or it would be taken out of the picture
    // twice.
    QTest::newRow("a part cut from the whole")
        << part << false << SourceAbilities{false, true} << QRect() << part << false << false;
    QTest::newRow("a pointer the source cannot show")
        << QRect() << true << SourceAbilities{false, false} << QRect() << QRect() << false << true;
}

void TestDesktopArea::planned()
{
    QFETCH(QRect, area);
    QFETCH(bool, pointer);
    QFETCH(SourceAbilities, abilities);
    QFETCH(QRect, native);
    QFETCH(QRect, cut);
    QFETCH(bool, drawn);
    QFETCH(bool, noted);

    const DesktopArea::Plan plan =
        DesktopArea::plan(area, pointer, abilities, QStringLiteral("portal"));
    QCOMPARE(plan.native, native);
    QCOMPARE(plan.cut, cut);
    QCOMPARE(plan.pointer, drawn);
    // The note's wording is left free: only its presence is compared, and that it names the
    // source.
    QCOMPARE(!plan.note.isEmpty(), noted);
    if (noted)
        QVERIFY(plan.note.contains(QStringLiteral("portal")));
}

// Each line as --geometry takes its place back.
void TestDesktopArea::listed()
{
    // The scale 1.0 is written as 1, and the last line ends with a newline too.
    QCOMPARE(DesktopArea::listing(twoSideBySide.monitors),
             QStringLiteral("DP-1 0,0 1920x1080 1\nHDMI-A-1 1920,0 1280x720 1.5\n"));
}

QTEST_GUILESS_MAIN(TestDesktopArea)
#include "tst_desktoparea.moc"
