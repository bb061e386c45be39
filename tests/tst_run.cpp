// The capture run's cases in this process: numbering, failures, the stop,
// the notice and the schedule, with a source that makes its pictures and
// services of the test's own (a clock that moves only when the run waits),
// so that each case takes milliseconds. What only a whole process on a
// display shows is in tst_capture, tst_endtoend and tst_faults.
#include "HandsetPaths.h"
#include "KeepAwake.h"
#include "Run.h"
#include "RunProgress.h"
#include "RunServices.h"
#include "ScreenSource.h"

#include "TempRoot.h"

#include <QDir>
#include <QtTest>

#include <climits>
#include <utility>

namespace {

constexpr qint64 second = 1000000000;
const QString phone = QString::fromLatin1(HandsetPaths::phoneFolder);
const QString card = QString::fromLatin1(HandsetPaths::cardFolder);

// What the run did, in order, as the test's services saw it.
struct Log
{
    QStringList events;
    QList<QByteArrayList> notices;
    QStringList noticeFiles; // the folder, the last file and the action's label of each notice
};

// Pictures of a few pixels, a new colour for each grab (or the colour
// `colours` gives it, by the grab's place); the grabs whose numbers are in
// `failing` give none, and from grab `lostAt` on (when not 0) the display
// is gone for good.
class MadeUpSource : public ScreenSource
{
public:
    MadeUpSource(Log &log, const qint64 &clock, QList<int> failing, QString noSource, int lostAt,
                 QList<int> colours)
        : log(log), clock(clock), failing(std::move(failing)), noSource(std::move(noSource)),
          lostAt(lostAt), colours(std::move(colours))
    {
    }

    Frame grab(QString *why) override
    {
        log.events << QStringLiteral("grab at %1 ms").arg(clock / 1000000);
        ++grabs;
        if (!lost().isEmpty()) {
            *why = lost();
            return {};
        }
        if (failing.contains(grabs)) {
            *why = QStringLiteral("the display went away");
            return {};
        }
        const int colour = colours.value(grabs - 1, grabs);
        Frame frame(24, 16);
        for (int y = 0; y < frame.height(); ++y)
            std::fill_n(frame.row(y), frame.width(), 0xff000000u | quint32(colour * 40 + y));
        // The top byte is no part of the picture: it may differ.
        frame.row(0)[0] = (frame.row(0)[0] & 0x00ffffffu) | quint32(grabs) << 24;
        return frame;
    }
    SourceChoice::Kind kind() const override { return SourceChoice::Kind::None; }
    QString prepare() override { return noSource; }
    QString lost() const override
    {
        return lostAt > 0 && grabs >= lostAt ? QStringLiteral("the display :9 is gone") : QString();
    }

private:
    Log &log;
    const qint64 &clock;
    QList<int> failing;
    QString noSource;
    int lostAt;
    QList<int> colours;
    int grabs = 0;
};

class LoggedProgress : public RunProgress
{
public:
    explicit LoggedProgress(Log &log) : log(log) {}

    void started(qint64 nextMs) override { log.events << QStringLiteral("next at %1").arg(nextMs); }
    void shotTaken(const RunOutcome &sofar, const QString &file, bool saved, qint64 nextMs) override
    {
        log.events << QStringLiteral("taken %1 %2 %3, next at %4")
                          .arg(sofar.taken)
                          .arg(file.isEmpty() ? QStringLiteral("unchanged")
                                              : QFileInfo(file).fileName(),
                               saved ? "saved" : "not saved")
                          .arg(nextMs);
        if (sofar.unchanged > 0)
            log.events.last() +=
                QStringLiteral(" (%1 saved, %2 unchanged)").arg(sofar.saved).arg(sofar.unchanged);
    }
    void finished() override { log.events << QStringLiteral("progress gone"); }
    qint64 leadMs() const override { return 1000; }
    void beforeShot() override { log.events << QStringLiteral("progress off"); }

private:
    Log &log;
};

// The services of a run on the test's clock: it stands still but for the
// run's waits, which end at their deadline at once, or at `stopAtNs`.
class TestServices : public RunServices
{
public:
    Log log;
    QList<int> failingGrabs;
    QList<int> colours; // of the grabs in turn; each its own when not given
    QString noSource;
    int lostAtGrab = 0;
    qint64 now = 0;
    qint64 stopAtNs = -1;       // when a stop comes; never when negative
    bool store = true;          // the device has a settings store
    QString storeFailure;       // why storing the number fails
    int stored = INT_MIN;       // the number stored, INT_MIN before
    bool earlierNotice = false; // an earlier run's notice is up

    std::unique_ptr<ScreenSource> source() override
    {
        return std::make_unique<MadeUpSource>(log, now, failingGrabs, noSource, lostAtGrab,
                                              colours);
    }
    std::unique_ptr<RunProgress> progress(int shots, const QStringList &) override
    {
        log.events << QStringLiteral("progress of %1").arg(shots);
        return std::make_unique<LoggedProgress>(log);
    }
    std::unique_ptr<KeepAwake> keepAwake() override
    {
        log.events << QStringLiteral("kept awake");
        return std::make_unique<KeepAwake>();
    }
    void startAlert() override { log.events << QStringLiteral("alert"); }
    void waitForAlert() override {}
    bool takeDownNotices() override
    {
        if (earlierNotice)
            log.events << QStringLiteral("earlier notice down at %1 ms").arg(now / 1000000);
        return std::exchange(earlierNotice, false);
    }
    void showNotice(const QByteArrayList &arguments, const QString &folder, const QString &lastFile,
                    const QString &openLabel) override
    {
        log.notices << arguments;
        log.noticeFiles << folder << lastFile << openLabel;
    }
    QString languageFile() override { return QStringLiteral("english.lng"); }
    bool hasStore() override { return store; }
    QString storeCounter(int counter) override
    {
        if (storeFailure.isEmpty())
            stored = counter;
        return storeFailure;
    }
    QString storePath() override { return QStringLiteral("the test's store"); }
    int stopSignal() override { return -1; }
    bool stopRequested() override { return stopAtNs >= 0 && now >= stopAtNs; }
    qint64 clockNs() override { return now; }
    bool waitUntil(qint64 deadlineNs) override
    {
        if (stopAtNs >= 0 && stopAtNs <= deadlineNs) {
            now = std::max(now, stopAtNs);
            return false;
        }
        now = std::max(now, deadlineNs);
        return true;
    }
    qint64 wallMs() override { return now / 1000000; }
};

// The screenshots in `folder`, in the order of their numbers.
QStringList snapshots(const QString &folder)
{
    QStringList found = QDir(folder).entryList(
        {QStringLiteral("snap*.png"), QStringLiteral("snap*.jpg"), QStringLiteral("snap*.webp")},
        QDir::Files);
    const auto number = [](const QString &name) { return name.mid(4).section('.', 0, 0).toInt(); };
    std::sort(found.begin(), found.end(),
              [&](const QString &a, const QString &b) { return number(a) < number(b); });
    return found;
}

QStringList snapshots(const TempRoot &root, const QString &folder)
{
    return snapshots(root.file(folder));
}

QByteArrayList notice(const char *kind, const QString &text)
{
    return {"Screenshots", kind, text.toUtf8(), "2"};
}

} // namespace

class TestRun : public QObject
{
    Q_OBJECT

private slots:
    void numbering_data();
    void numbering();
    void failures_data();
    void failures();
    void stop_data();
    void stop();
    void schedule();
    void quiet();
    void earlierNotice_data();
    void earlierNotice();
    void noticeNamesTheLastFile_data();
    void noticeNamesTheLastFile();
    void formatsShareNumbers_data();
    void formatsShareNumbers();
    void skipUnchanged_data();
    void skipUnchanged();
};

void TestRun::numbering_data()
{
    QTest::addColumn<int>("counter");
    QTest::addColumn<int>("location");
    QTest::addColumn<QStringList>("there"); // files in the folder before the run
    QTest::addColumn<bool>("store");
    QTest::addColumn<int>("shots");
    QTest::addColumn<QStringList>("files"); // in the folder after the run
    QTest::addColumn<int>("stored");
    QTest::addColumn<QByteArrayList>("said");

    const QString onPhone = QStringLiteral("\nGo My Documents/snapshot View the results");
    const auto complete = [](int times, const QString &go) {
        return notice("complete",
                      QStringLiteral("The interception of a total of%1exaggerate").arg(times) + go);
    };
    QTest::newRow("fresh store") << 5 << 0 << QStringList() << true << 3
                                 << QStringList{"snap6.png", "snap7.png", "snap8.png"} << 8
                                 << complete(3, onPhone);
    QTest::newRow("card, from 20")
        << 20 << 1 << QStringList() << true << 1 << QStringList{"snap21.png"} << 21
        << complete(1, QStringLiteral("\nGo Memory card/snapshot View the results"));
    QTest::newRow("from -3") << -3 << 0 << QStringList() << true << 3
                             << QStringList{"snap-2.png", "snap-1.png", "snap0.png"} << 0
                             << complete(3, onPhone);
    // An earlier file is never replaced: its number is passed over.
    QTest::newRow("a file in the way")
        << 5 << 0 << QStringList{"snap7.png"} << true << 2
        << QStringList{"snap6.png", "snap7.png", "snap8.png"} << 8 << complete(2, onPhone);
    // Without a card there is no store: the numbers go on from the files.
    QTest::newRow("no store") << 5 << 0 << QStringList{"snap3.png", "snap9.png"} << false << 1
                              << QStringList{"snap3.png", "snap9.png", "snap10.png"} << INT_MIN
                              << complete(1, onPhone);
    // Numbers end at INT_MAX: the run says so and saves nothing more.
    QTest::newRow("the last numbers")
        << INT_MAX - 1 << 0 << QStringList() << true << 3 << QStringList{"snap2147483647.png"}
        << INT_MAX
        << notice("incomplete", QStringLiteral("Saved 1 of 2 screenshots. The first one failed: no "
                                               "number is left after 2147483647") +
                                    onPhone);
}

void TestRun::numbering()
{
    QFETCH(int, counter);
    QFETCH(int, location);
    QFETCH(QStringList, there);
    QFETCH(bool, store);
    QFETCH(int, shots);
    QFETCH(QStringList, files);
    QFETCH(int, stored);
    QFETCH(QByteArrayList, said);

    TempRoot root;
    const QString folder = location ? card : phone;
    root.makeFolder(folder);
    for (const QString &name : there)
        TempRoot::writeFile(root.file(folder + name), "kept");
    TestServices services;
    services.store = store;
    RunParameters run;
    run.shots = shots;
    run.savePath = run.location = location;
    run.counter = counter;
    const RunOutcome outcome = runSeries(run, services);

    QCOMPARE(snapshots(root, folder), files);
    for (const QString &name : files) {
        const QImage picture(root.file(folder + name));
        QCOMPARE(picture.isNull(), there.contains(name));
    }
    QCOMPARE(services.stored, stored);
    QCOMPARE(services.log.notices, QList<QByteArrayList>{said});
    QCOMPARE(outcome.complete(), said.at(1) == "complete");
}

void TestRun::failures_data()
{
    QTest::addColumn<QList<int>>("failing"); // grabs that give no picture
    QTest::addColumn<QString>("noSource");
    QTest::addColumn<int>("lostAt"); // the grab that finds the display gone, or 0
    QTest::addColumn<QString>("storeFailure");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<int>("taken");
    QTest::addColumn<int>("stored"); // INT_MIN for none
    QTest::addColumn<QString>("said");

    const QString go = QStringLiteral("\nGo My Documents/snapshot View the results");
    // A shot that fails uses up its number all the same.
    QTest::newRow("second grab fails")
        << QList<int>{2} << QString() << 0 << QString() << QStringList{"snap6.png", "snap8.png"}
        << 3 << 8
        << QStringLiteral("Saved 2 of 3 screenshots. The first one failed: the display went away") +
               go;
    QTest::newRow("every grab fails")
        << QList<int>{1, 2, 3} << QString() << 0 << QString() << QStringList() << 3 << 8
        << QStringLiteral("Saved 0 of 3 screenshots. The first one failed: the display went away") +
               go;
    // No source at all: no wait, no shot, one notice that says why.
    QTest::newRow("no source") << QList<int>() << QStringLiteral("no display") << 0 << QString()
                               << QStringList() << 0 << 5
                               << QStringLiteral("Saved 0 of 3 screenshots. The first one failed: "
                                                 "no display") +
                                      go;
    // A display gone ends the run at that shot: no more waits or grabs, the
    // files saved kept, the number of the last one named stored, and the
    // shots asked for counted.
    QTest::newRow("display gone at the first shot")
        << QList<int>() << QString() << 1 << QString() << QStringList() << 0 << 5
        << QStringLiteral(
               "Saved 0 of 3 screenshots. The first one failed: the display :9 is gone") +
               go;
    QTest::newRow("display gone at the third shot")
        << QList<int>() << QString() << 3 << QString() << QStringList{"snap6.png", "snap7.png"} << 2
        << 7
        << QStringLiteral(
               "Saved 2 of 3 screenshots. The first one failed: the display :9 is gone") +
               go;
    // An earlier failure stays the first one; its number stays used.
    QTest::newRow("display gone after a failed shot")
        << QList<int>{1} << QString() << 3 << QString() << QStringList{"snap7.png"} << 2 << 7
        << QStringLiteral("Saved 1 of 3 screenshots. The first one failed: the display went away") +
               go;
    QTest::newRow("number not stored")
        << QList<int>() << QString() << 0 << QStringLiteral("the store is locked")
        << QStringList{"snap6.png", "snap7.png", "snap8.png"} << 3 << INT_MIN
        << QStringLiteral("The number of the last screenshot was not stored: the store is locked") +
               go;
}

void TestRun::failures()
{
    QFETCH(QList<int>, failing);
    QFETCH(QString, noSource);
    QFETCH(int, lostAt);
    QFETCH(QString, storeFailure);
    QFETCH(QStringList, files);
    QFETCH(int, taken);
    QFETCH(int, stored);
    QFETCH(QString, said);

    TempRoot root;
    root.makeFolder(phone);
    TestServices services;
    services.failingGrabs = failing;
    services.noSource = noSource;
    services.lostAtGrab = lostAt;
    services.storeFailure = storeFailure;
    RunParameters run;
    run.shots = 3;
    const RunOutcome outcome = runSeries(run, services);

    QCOMPARE(snapshots(root, phone), files);
    QVERIFY(!outcome.complete());
    QVERIFY(!outcome.stopped);
    QCOMPARE(outcome.taken, taken);
    QCOMPARE(services.log.notices, QList<QByteArrayList>{notice("incomplete", said)});
    // The numbers used are stored, whether their shots were saved or not.
    QCOMPARE(services.stored, stored);
    QCOMPARE(services.log.events.filter(QStringLiteral("grab at")).size(),
             lostAt > 0 ? lostAt : taken);
    QCOMPARE(services.log.events.count(QStringLiteral("alert")), taken);
    QCOMPARE(services.log.events.last(), QStringLiteral("progress gone"));
}

void TestRun::stop_data()
{
    QTest::addColumn<qint64>("stopAtNs");
    QTest::addColumn<int>("taken");

    QTest::newRow("in the first wait") << 2 * second << 0;
    QTest::newRow("while the progress is off") << 4 * second + second / 2 << 0;
    QTest::newRow("in the second wait") << 7 * second << 1;
    QTest::newRow("after the last shot") << 16 * second << 3;
}

void TestRun::stop()
{
    QFETCH(qint64, stopAtNs);
    QFETCH(int, taken);

    TempRoot root;
    root.makeFolder(phone);
    TestServices services;
    services.stopAtNs = stopAtNs;
    RunParameters run;
    run.shots = 3;
    const RunOutcome outcome = runSeries(run, services);

    QCOMPARE(outcome.taken, taken);
    QCOMPARE(outcome.stopped, taken < 3);
    QCOMPARE(snapshots(root, phone).size(), taken);
    QCOMPARE(services.stored, 5 + taken);
    // A stopped run's notice counts the shots it took.
    QCOMPARE(services.log.notices.value(0).value(2),
             QStringLiteral("The interception of a total of%1exaggerate\nGo My Documents/snapshot "
                            "View the results")
                 .arg(taken)
                 .toUtf8());
    QVERIFY(services.log.events.contains(QStringLiteral("progress gone")));
}

void TestRun::schedule()
{
    // Each shot comes its interval after the one before has ended (its alert
    // included); the progress goes off the screen its lead before, and says
    // when the next one comes.
    TempRoot root;
    root.makeFolder(phone);
    TestServices services;
    RunParameters run;
    run.shots = 2;
    run.intervalMs = 5000;
    runSeries(run, services);
    QCOMPARE(services.log.events,
             (QStringList{"progress of 2", "kept awake", "next at 5000", "progress off",
                          "grab at 5000 ms", "alert", "taken 1 snap6.png saved, next at 10000",
                          "progress off", "grab at 10000 ms", "alert",
                          "taken 2 snap7.png saved, next at -1", "progress gone"}));
}

void TestRun::quiet()
{
    // No alert, no progress, no notice; the shots and the number as ever.
    TempRoot root;
    root.makeFolder(phone);
    TestServices services;
    RunParameters run;
    run.shots = 2;
    run.quiet = true;
    runSeries(run, services);
    QCOMPARE(services.log.events,
             (QStringList{"kept awake", "grab at 5000 ms", "grab at 10000 ms"}));
    QVERIFY(services.log.notices.isEmpty());
    QCOMPARE(snapshots(root, phone), (QStringList{"snap6.png", "snap7.png"}));
    QCOMPARE(services.stored, 7);
}

void TestRun::earlierNotice_data()
{
    QTest::addColumn<qint64>("intervalMs");
    QTest::addColumn<bool>("quiet");
    QTest::addColumn<QStringList>("events");

    // Taken down before anything else; a shot due at once waits until a
    // notice that fades out is gone.
    QTest::newRow("five seconds") << qint64(5000) << false
                                  << QStringList{"earlier notice down at 0 ms",
                                                 "progress of 1",
                                                 "kept awake",
                                                 "next at 5000",
                                                 "progress off",
                                                 "grab at 5000 ms"};
    QTest::newRow("no wait") << qint64(0) << false
                             << QStringList{"earlier notice down at 0 ms",
                                            "progress of 1",
                                            "kept awake",
                                            "next at 0",
                                            "progress off",
                                            "grab at 1000 ms"};
    QTest::newRow("quiet, no wait")
        << qint64(0) << true
        << QStringList{"earlier notice down at 0 ms", "kept awake", "grab at 1000 ms"};
}

void TestRun::earlierNotice()
{
    QFETCH(qint64, intervalMs);
    QFETCH(bool, quiet);
    QFETCH(QStringList, events);

    TempRoot root;
    root.makeFolder(phone);
    TestServices services;
    services.earlierNotice = true;
    RunParameters run;
    run.shots = 1;
    run.intervalMs = intervalMs;
    run.quiet = quiet;
    runSeries(run, services);
    QCOMPARE(services.log.events.mid(0, events.size()), events);
}

void TestRun::noticeNamesTheLastFile_data()
{
    QTest::addColumn<QList<int>>("failing"); // grabs that give no picture
    QTest::addColumn<QString>("lastFile");
    QTest::newRow("all saved") << QList<int>() << "snap8.png";
    QTest::newRow("the last one failed") << QList<int>{3} << "snap7.png";
    QTest::newRow("none saved") << QList<int>{1, 2, 3} << QString();
}

void TestRun::noticeNamesTheLastFile()
{
    QFETCH(QList<int>, failing);
    QFETCH(QString, lastFile);

    TempRoot root;
    root.makeFolder(phone);
    TestServices services;
    services.failingGrabs = failing;
    RunParameters run;
    run.shots = 3;
    runSeries(run, services);
    const QString folder = root.file(phone);
    QCOMPARE(services.log.noticeFiles,
             (QStringList{folder, lastFile.isEmpty() ? QString() : folder + lastFile,
                          QStringLiteral("Open folder")}));
}

void TestRun::formatsShareNumbers_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<bool>("output"); // to a folder of the user's, not the phone's
    QTest::addColumn<QStringList>("there");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QByteArray>("start"); // of each new file

    const QByteArray png("\x89PNG\r\n\x1a\n"), jpeg("\xff\xd8\xff"), webp("RIFF");
    // A folder's numbers go on past the highest of any format.
    QTest::newRow("jpeg after png and webp")
        << int(ImageFormat::Jpeg) << true << QStringList{"snap3.png", "snap9.webp", "snap20.gif"}
        << QStringList{"snap3.png", "snap9.webp", "snap10.jpg", "snap11.jpg"} << jpeg;
    QTest::newRow("webp after jpeg")
        << int(ImageFormat::Webp) << true << QStringList{"snap4.jpg"}
        << QStringList{"snap4.jpg", "snap5.webp", "snap6.webp"} << webp;
    // From the stored number, one that another format holds is passed over.
    QTest::newRow("png passes over a jpeg")
        << int(ImageFormat::Png) << false << QStringList{"snap6.jpg"}
        << QStringList{"snap6.jpg", "snap7.png", "snap8.png"} << png;
    QTest::newRow("webp passes over a png")
        << int(ImageFormat::Webp) << false << QStringList{"snap7.png"}
        << QStringList{"snap6.webp", "snap7.png", "snap8.webp"} << webp;
}

void TestRun::formatsShareNumbers()
{
    QFETCH(int, format);
    QFETCH(bool, output);
    QFETCH(QStringList, there);
    QFETCH(QStringList, files);
    QFETCH(QByteArray, start);

    TempRoot root;
    root.makeFolder(phone);
    const QString folder = output ? root.file(QStringLiteral("mine/")) : root.file(phone);
    QDir().mkpath(folder);
    for (const QString &name : there)
        TempRoot::writeFile(folder + name, "kept");
    TestServices services;
    RunParameters run;
    run.shots = 2;
    run.format = ImageFormat(format);
    if (output)
        run.output = folder;
    QVERIFY(runSeries(run, services).complete());

    QStringList found = snapshots(folder);
    QCOMPARE(found, files);
    for (const QString &name : files) {
        QFile file(folder + name);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.read(start.size()),
                 there.contains(name) ? QByteArray("kept").left(start.size()) : start);
    }
}

void TestRun::skipUnchanged_data()
{
    QTest::addColumn<QList<int>>("colours"); // of the grabs in turn
    QTest::addColumn<QList<int>>("failing"); // grabs that give no picture
    QTest::addColumn<bool>("skip");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("progress"); // after each shot
    QTest::addColumn<QString>("said");

    const QString go = QStringLiteral("\nGo My Documents/snapshot View the results");
    const QString complete = QStringLiteral("The interception of a total of%1exaggerate\n");
    // Equal to the last one saved, not to the last one taken: a picture
    // that comes back after another is saved again.
    QTest::newRow("two of five unchanged")
        << QList<int>{1, 1, 2, 2, 1} << QList<int>() << true
        << QStringList{"snap6.png", "snap7.png", "snap8.png"}
        << QStringList{"taken 1 snap6.png saved",
                       "taken 2 unchanged not saved (1 saved, 1 unchanged)",
                       "taken 3 snap7.png saved (2 saved, 1 unchanged)",
                       "taken 4 unchanged not saved (2 saved, 2 unchanged)",
                       "taken 5 snap8.png saved (3 saved, 2 unchanged)"}
        << complete.arg(5) + QStringLiteral("3 saved, 2 unchanged") + go;
    QTest::newRow("all alike but the first")
        << QList<int>{3, 3, 3} << QList<int>() << true << QStringList{"snap6.png"}
        << QStringList{"taken 1 snap6.png saved",
                       "taken 2 unchanged not saved (1 saved, 1 unchanged)",
                       "taken 3 unchanged not saved (1 saved, 2 unchanged)"}
        << complete.arg(3) + QStringLiteral("1 saved, 2 unchanged") + go;
    QTest::newRow("nothing unchanged")
        << QList<int>{1, 2, 3} << QList<int>() << true
        << QStringList{"snap6.png", "snap7.png", "snap8.png"}
        << QStringList{"taken 1 snap6.png saved", "taken 2 snap7.png saved",
                       "taken 3 snap8.png saved"}
        << QStringLiteral("The interception of a total of3exaggerate") + go;
    // A grab that failed is no picture saved: the next is held against the
    // one before it.
    QTest::newRow("after a failed grab")
        << QList<int>{1, 1, 1} << QList<int>{2} << true << QStringList{"snap6.png"}
        << QStringList{"taken 1 snap6.png saved", "taken 2 snap7.png not saved",
                       "taken 3 unchanged not saved (1 saved, 1 unchanged)"}
        << QStringLiteral("1 saved, 1 unchanged\nSaved 1 of 2 screenshots. The first one failed: "
                          "the display went away") +
               go;
    QTest::newRow("not asked for")
        << QList<int>{1, 1} << QList<int>() << false << QStringList{"snap6.png", "snap7.png"}
        << QStringList{"taken 1 snap6.png saved", "taken 2 snap7.png saved"}
        << QStringLiteral("The interception of a total of2exaggerate") + go;
}

void TestRun::skipUnchanged()
{
    QFETCH(QList<int>, colours);
    QFETCH(QList<int>, failing);
    QFETCH(bool, skip);
    QFETCH(QStringList, files);
    QFETCH(QStringList, progress);
    QFETCH(QString, said);

    TempRoot root;
    root.makeFolder(phone);
    TestServices services;
    services.colours = colours;
    services.failingGrabs = failing;
    RunParameters run;
    run.shots = int(colours.size());
    run.intervalMs = 0;
    run.skipUnchanged = skip;
    const RunOutcome outcome = runSeries(run, services);

    QCOMPARE(snapshots(root, phone), files);
    // Every shot is taken and counted; the unchanged ones take no number.
    QCOMPARE(outcome.taken, int(colours.size()));
    QCOMPARE(outcome.saved, int(files.size()));
    QCOMPARE(services.stored, 5 + int(files.size() + failing.size()));
    QStringList shown;
    for (const QString &event : std::as_const(services.log.events)) {
        if (event.startsWith(QLatin1String("taken")))
            shown << QString(event).remove(
                QRegularExpression(QStringLiteral(", next at -?[0-9]+")));
    }
    QCOMPARE(shown, progress);
    QCOMPARE(services.log.notices,
             QList<QByteArrayList>{notice(failing.isEmpty() ? "complete" : "incomplete", said)});
}

QTEST_GUILESS_MAIN(TestRun)
#include "tst_run.moc"
