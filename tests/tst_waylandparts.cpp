// Parts of a desktop of two outputs on headless sway, taken by the program
// and by grim on the same desktop: one output by name, regions across and
// within the outputs, at one scale and at two, the pointer, the listing of
// the outputs and the refusals that name them.
#include "ProgramRun.h"
#include "SwaySession.h"
#include "TempRoot.h"
#include "TestPattern.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QScopeGuard>
#include <QtTest>

namespace {

const QString first = QStringLiteral("HEADLESS-1"), second = QStringLiteral("HEADLESS-2");

// The pixels of a PNG file's data over black, as a picture without alpha
// shows them: grim leaves what no output shows transparent.
QImage pixelsOf(const QByteArray &png)
{
    const QImage image = QImage::fromData(png, "PNG").convertToFormat(QImage::Format_ARGB32);
    if (image.isNull())
        return image;
    QImage shown(image.size(), QImage::Format_RGB32);
    shown.fill(Qt::black);
    QPainter(&shown).drawImage(0, 0, image);
    return shown;
}

// The largest difference of a channel between two pictures of one size, the
// column `skipped` left out.
int furthestOff(const QImage &a, const QImage &b, int skipped)
{
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (x == skipped)
                continue;
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q))});
        }
    }
    return worst;
}

// A session of two outputs of 640x480 pixels side by side, each showing a
// picture of its own; the second at `scale`, so 320x240 on the desktop at 2,
// and turned as `transform` says, so 480x640 on its side.
struct TwoOutputs
{
    explicit TwoOutputs(double scale, const QString &transform = QStringLiteral("normal"))
        : session(testPattern(QSize(640, 480))),
          secondPicture(fractalPicture(transform.endsWith(QLatin1String("90")) ||
                                               transform.endsWith(QLatin1String("270"))
                                           ? QSize(480, 640)
                                           : QSize(640, 480)))
    {
        if (!session.isReady() ||
            !session.addOutput(QSize(640, 480), QPoint(640, 0), secondPicture, transform, scale))
            return;
        // The new output's background takes a moment to be drawn; at a
        // fractional scale it is not drawn pixel for pixel, and only the
        // places count.
        const QImage shown = secondPicture.convertToFormat(QImage::Format_RGB32);
        const QDeadlineTimer deadline(20000);
        while (!ready && !deadline.hasExpired()) {
            const QImage copied = pixelsOf(grim({"-o", second}).out);
            ready = scale == std::round(scale) ? copied == shown : copied.size() == shown.size();
        }
    }

    ProgramRun grim(const QStringList &arguments) const
    {
        return runProgram(QStringList{"grim"} + arguments + QStringList{"-"},
                          session.environment());
    }
    ProgramRun vistrel(const QStringList &arguments) const
    {
        QProcessEnvironment env = session.environment();
        env.insert(QStringLiteral("VISTREL_ROOT"), root.path());
        return runProgram(
            QStringList{qEnvironmentVariable("VISTREL_BIN_DIR") + QStringLiteral("/vistrel")} +
                arguments,
            env);
    }

    SwaySession session;
    const QImage secondPicture;
    TempRoot root;
    bool ready = false;
};

} // namespace

class TestWaylandParts : public QObject
{
    Q_OBJECT

private slots:
    void partAsGrimTakesIt_data();
    void partAsGrimTakesIt();
    void outputsListed_data();
    void outputsListed();
    void partsRefused_data();
    void partsRefused();
};

void TestWaylandParts::partAsGrimTakesIt_data()
{
    QTest::addColumn<int>("scale");
    QTest::addColumn<QString>("transform"); // the second output's
    QTest::addColumn<QStringList>("ours");
    QTest::addColumn<QStringList>("theirs");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("enlarged"); // columns of the output enlarged, 0 for none

    QTest::newRow("the second output by name")
        << 1 << QString("normal") << QStringList{"--monitor", second} << QStringList{"-o", second}
        << QSize(640, 480) << 0;
    QTest::newRow("the first output by name")
        << 1 << QString("normal") << QStringList{"--monitor", first} << QStringList{"-o", first}
        << QSize(640, 480) << 0;
    QTest::newRow("a region across both")
        << 1 << QString("normal") << QStringList{"-g", "600,100 100x200"}
        << QStringList{"-g", "600,100 100x200"} << QSize(100, 200) << 0;
    QTest::newRow("a region within one")
        << 1 << QString("normal") << QStringList{"-g", "700,50 200x100"}
        << QStringList{"-g", "700,50 200x100"} << QSize(200, 100) << 0;
    QTest::newRow("the pointer") << 1 << QString("normal") << QStringList{"-c"} << QStringList{"-c"}
                                 << QSize(1280, 480) << 0;
    QTest::newRow("the pointer in a region")
        << 1 << QString("normal") << QStringList{"-c", "-g", "600,100 100x200"}
        << QStringList{"-c", "-g", "600,100 100x200"} << QSize(100, 200) << 0;
    QTest::newRow("the pointer on an output by name")
        << 1 << QString("normal") << QStringList{"-c", "--monitor", second}
        << QStringList{"-c", "-o", second} << QSize(640, 480) << 0;
    QTest::newRow("the output at scale 2 by name")
        << 2 << QString("normal") << QStringList{"--monitor", second} << QStringList{"-o", second}
        << QSize(640, 480) << 0;
    QTest::newRow("the output at scale 1 beside one at 2")
        << 2 << QString("normal") << QStringList{"--monitor", first} << QStringList{"-o", first}
        << QSize(640, 480) << 0;
    QTest::newRow("a region within the output at scale 2")
        << 2 << QString("normal") << QStringList{"-g", "700,50 200x100"}
        << QStringList{"-g", "700,50 200x100"} << QSize(400, 200) << 0;
    // At the finer scale, as grim takes it: the first output's 40 columns
    // are 80 of the picture.
    QTest::newRow("a region across two scales")
        << 2 << QString("normal") << QStringList{"-g", "600,100 100x50"}
        << QStringList{"-g", "600,100 100x50"} << QSize(200, 100) << 80;
    // The second output on its side, 480x640 on the desktop.
    for (const char *turn : {"90", "270", "flipped-90"}) {
        QTest::addRow("a region within an output turned %s", turn)
            << 1 << QString(turn) << QStringList{"-g", "680,30 100x60"}
            << QStringList{"-g", "680,30 100x60"} << QSize(100, 60) << 0;
        QTest::addRow("a region across to an output turned %s", turn)
            << 1 << QString(turn) << QStringList{"-g", "600,400 100x60"}
            << QStringList{"-g", "600,400 100x60"} << QSize(100, 60) << 0;
    }
}

// Each part is what grim gives for the same, pixel for pixel; where an output
// is enlarged, both filter it bilinearly, rounding apart.
void TestWaylandParts::partAsGrimTakesIt()
{
    QFETCH(int, scale);
    QFETCH(QString, transform);
    QFETCH(QStringList, ours);
    QFETCH(QStringList, theirs);
    QFETCH(QSize, size);
    QFETCH(int, enlarged);

    const TwoOutputs desktop(scale, transform);
    QVERIFY2(desktop.ready, qPrintable(desktop.session.whyNot()));
    // The pointer, on the second output, once grim shows it. Headless sway
    // draws it into the outputs' frames, with -c or without.
    QProcess pointer;
    const auto pointerGone = qScopeGuard([&pointer] {
        pointer.closeWriteChannel();
        pointer.waitForFinished();
    });
    if (ours.contains(QLatin1String("-c"))) {
        QStringList without = theirs;
        without.removeAll(QStringLiteral("-c"));
        const QByteArray bare = desktop.grim(without).out;
        pointer.setProcessEnvironment(desktop.session.environment());
        pointer.start(qEnvironmentVariable("VISTREL_BIN_DIR") + QStringLiteral("/pointer_place"),
                      {"680", "150", "1280", "480"});
        QVERIFY(pointer.waitForReadyRead(20000) && pointer.readAll() == "ready\n");
        QTRY_VERIFY_WITH_TIMEOUT(desktop.grim(theirs).out != bare, 20000);
    }
    const ProgramRun grim = desktop.grim(theirs);
    QCOMPARE(grim.exitCode, 0);
    const ProgramRun run =
        desktop.vistrel(QStringList{"-q", "-n", "1", "-d", "0", "-o", "-"} + ours);
    QVERIFY2(run.exitCode == 0, run.err.constData());
    const QImage expected = pixelsOf(grim.out), shot = pixelsOf(run.out);
    QCOMPARE(expected.size(), size);
    QCOMPARE(shot.size(), size);
    if (!enlarged) {
        QVERIFY(shot == expected);
        return;
    }
    const QRect rest(enlarged, 0, size.width() - enlarged, size.height());
    QVERIFY(shot.copy(rest) == expected.copy(rest));
    // grim blends the enlarged output's last column with what lies past its
    // edge, nothing (a quarter transparent), where the picture blends it with
    // that output's own last pixels: that column is left out.
    const int off = furthestOff(shot.copy(0, 0, enlarged, size.height()),
                                expected.copy(0, 0, enlarged, size.height()), enlarged - 1);
    QVERIFY2(off <= 2, qPrintable(QStringLiteral("a channel off by %1").arg(off)));
}

void TestWaylandParts::outputsListed_data()
{
    QTest::addColumn<double>("scale");
    QTest::addColumn<QByteArray>("listed");

    QTest::newRow("scales 1 and 2") << 2.0
                                    << QByteArray("HEADLESS-1 0,0 640x480 1\n"
                                                  "HEADLESS-2 640,0 320x240 2\n");
    // 640 pixels are 426 logical ones, which tell a scale of 1.502.
    QTest::newRow("a fractional scale") << 1.5
                                        << QByteArray("HEADLESS-1 0,0 640x480 1\n"
                                                      "HEADLESS-2 640,0 426x320 1.5\n");
}

// The outputs one a line, with the names grim takes and the places and
// scales sway gives them.
void TestWaylandParts::outputsListed()
{
    QFETCH(double, scale);
    QFETCH(QByteArray, listed);

    const TwoOutputs desktop(scale);
    QVERIFY2(desktop.ready, qPrintable(desktop.session.whyNot()));
    const ProgramRun run = desktop.vistrel({"--list-monitors"});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QCOMPARE(run.out, listed);

    bool ok = false;
    const QByteArray outputs = desktop.session.ask({"-r", "-t", "get_outputs"}, &ok);
    QVERIFY(ok);
    QByteArray given;
    for (const QJsonValue output : QJsonDocument::fromJson(outputs).array()) {
        const QJsonObject rect = output[QLatin1String("rect")].toObject();
        const QString name = output[QLatin1String("name")].toString();
        given += QStringLiteral("%1 %2,%3 %4x%5 %6\n")
                     .arg(name)
                     .arg(rect[QLatin1String("x")].toInt())
                     .arg(rect[QLatin1String("y")].toInt())
                     .arg(rect[QLatin1String("width")].toInt())
                     .arg(rect[QLatin1String("height")].toInt())
                     .arg(output[QLatin1String("scale")].toDouble())
                     .toUtf8();
        QCOMPARE(desktop.grim({"-o", name}).exitCode, 0);
    }
    QCOMPARE(run.out, given);
}

void TestWaylandParts::partsRefused_data()
{
    QTest::addColumn<QStringList>("ours");
    QTest::addColumn<QByteArray>("said");

    QTest::newRow("an output not there")
        << QStringList{"--monitor", "HEADLESS-3"}
        << QByteArray("vistrel: there is no monitor HEADLESS-3: its monitors are HEADLESS-1, "
                      "HEADLESS-2");
    QTest::newRow("a region over the edge")
        << QStringList{"-g", "900,0 100x100"}
        << QByteArray("vistrel: the region 900,0 100x100 is not within the desktop, 0,0 960x480; "
                      "its monitors: HEADLESS-1 0,0 640x480, HEADLESS-2 640,0 320x240");
    QTest::newRow("a region under the smaller output")
        << QStringList{"-g", "700,300 100x100"}
        << QByteArray("vistrel: the region 700,300 100x100 is on none of the desktop's monitors: "
                      "HEADLESS-1 0,0 640x480, HEADLESS-2 640,0 320x240");
}

// Exit 2 before any shot, with the outputs there are.
void TestWaylandParts::partsRefused()
{
    QFETCH(QStringList, ours);
    QFETCH(QByteArray, said);

    const TwoOutputs desktop(2);
    QVERIFY2(desktop.ready, qPrintable(desktop.session.whyNot()));
    const ProgramRun run =
        desktop.vistrel(QStringList{"-q", "-n", "1", "-d", "0", "-o", "-"} + ours);
    QCOMPARE(run.exitCode, 2);
    QCOMPARE(run.ours(), QByteArrayList{said});
    QVERIFY(run.out.isEmpty());
}

QTEST_GUILESS_MAIN(TestWaylandParts)
#include "tst_waylandparts.moc"
