// The desktop portal's source against files and answers that a real portal
// cannot be made to give: links to files, files made before the
// request, too large for the desktop, no answer at all. The portal here is a
// stand-in (fake_portal) on a real session bus of the test's own; the real
// portal is taken in tst_sources.
#include "PortalSource.h"

#include "PortalPreflight.h"
#include "PortalQuestion.h"

#include "FrameImage.h"
#include "TempRoot.h"
#include "TestPattern.h"

#include <QtEndian>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

QString bin(const char *name)
{
    return qEnvironmentVariable("VISTREL_BIN_DIR") + QLatin1Char('/') + QLatin1String(name);
}

const QSize desktop(64, 48);

// `png` with its ancillary chunks left out: IHDR, IDAT and IEND alone.
QByteArray dataAlone(const QByteArray &png)
{
    QByteArray out = png.left(8);
    for (qsizetype at = 8; at + 12 <= png.size();) {
        const qsizetype length = qFromBigEndian<quint32>(png.constData() + at);
        if (!(png[at + 4] & 0x20)) // critical
            out += png.mid(at, 12 + length);
        at += 12 + length;
    }
    return out;
}

// Ends the stand-in portal that a test has started.
struct Ending
{
    void operator()(QProcess *process) const
    {
        process->terminate();
        process->waitForFinished();
        delete process;
    }
};

} // namespace

class TestPortal : public QObject
{
    Q_OBJECT

    QProcess bus;
    QTemporaryDir dir;

    // A stand-in portal on the test's bus, ready once this returns.
    std::unique_ptr<QProcess, Ending> portal(const QStringList &arguments)
    {
        std::unique_ptr<QProcess, Ending> process(new QProcess);
        process->start(bin("fake_portal"), arguments);
        if (!process->waitForReadyRead(20000) || process->readLine() != "ready\n") {
            qWarning("fake_portal: %s", process->readAllStandardError().constData());
            return nullptr;
        }
        return process;
    }

    static QByteArrayList calls(QProcess &portal)
    {
        portal.terminate();
        portal.waitForFinished();
        return portal.readAllStandardOutput().split('\n');
    }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void files_data();
    void files();
    void refused();
    void offered_data();
    void offered();
    void unanswered();
    void stopCutsTheWait();
    void questionGivenUp();
    void preflightSteps_data();
    void preflightSteps();
    void questionSeen_data();
    void questionSeen();
};

void TestPortal::initTestCase()
{
    QVERIFY(dir.isValid());
    // A session bus as Debian's, but one that starts no service on demand:
    // the real portal, were it started, would take the stand-in's name.
    QByteArray config = TempRoot::readFile(QStringLiteral("/usr/share/dbus-1/session.conf"));
    QVERIFY(config.contains("<standard_session_servicedirs />"));
    config.replace("<standard_session_servicedirs />", "");
    const QString configFile = dir.filePath(QStringLiteral("session.conf"));
    TempRoot::writeFile(configFile, config);
    bus.start(QStringLiteral("dbus-daemon"),
              {"--config-file=" + configFile, "--nofork", "--print-address"});
    QVERIFY2(bus.waitForReadyRead(20000), bus.readAllStandardError().constData());
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.readLine().trimmed());
    // The backends the portal would have, whichever the machine has: KDE's
    // among them, or GNOME's alone.
    for (const char *kde : {"with KDE's", "GNOME's alone"}) {
        const QString folder = dir.filePath(QLatin1String(kde));
        QVERIFY(QDir().mkpath(folder));
        TempRoot::writeFile(folder + QStringLiteral("/gnome.portal"),
                            "[portal]\nDBusName=org.freedesktop.impl.portal.desktop.gnome\n"
                            "Interfaces=org.freedesktop.impl.portal.Screenshot;\nUseIn=gnome\n");
        if (kde == std::string_view("with KDE's"))
            TempRoot::writeFile(folder + QStringLiteral("/kde.portal"),
                                "[portal]\nDBusName=org.freedesktop.impl.portal.desktop.kde\n"
                                "Interfaces=org.freedesktop.impl.portal.Account;"
                                "org.freedesktop.impl.portal.Screenshot;\nUseIn=KDE\n");
    }
    qputenv("XDG_DESKTOP_PORTAL_DIR",
            QFile::encodeName(dir.filePath(QStringLiteral("with KDE's"))));
}

void TestPortal::cleanupTestCase()
{
    bus.terminate();
    bus.waitForFinished();
}

void TestPortal::files_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("says"); // the end of the reason; empty when taken
    QTest::addColumn<bool>("kept");    // the file is left where it was

    QTest::newRow("a picture of the desktop") << "good" << QString() << false;
    QTest::newRow("one with its data alone, as grim writes it")
        << "data alone" << QString() << false;
    // As where ~/Pictures is a link to another disk.
    QTest::newRow("through a linked folder") << "linked folder" << QString() << false;
    QTest::newRow("with a link further up its path") << "linked path" << QString() << false;
    QTest::newRow("a link to a picture") << "linked file"
                                         << "cannot be read" << true;
    QTest::newRow("a pipe") << "pipe"
                            << "cannot be read" << true;
    QTest::newRow("made before the request") << "old"
                                             << "was not made for this screenshot" << true;
    QTest::newRow("with a second name") << "hard link"
                                        << "was not made for this screenshot" << true;
    if (geteuid() == 0)
        QTest::newRow("another user's") << "foreign"
                                        << "was not made for this screenshot" << true;
    QTest::newRow("a file of 1 GiB") << "huge"
                                     << "is larger than a picture of this desktop can be" << true;
    QTest::newRow("8000x8000 pixels in a small file")
        << "wide"
        << "is larger than a picture of this desktop can be" << true;
    QTest::newRow("no PNG") << "garbage"
                            << "holds no picture" << true;
}

void TestPortal::files()
{
    QFETCH(QString, situation);
    QFETCH(QString, says);
    QFETCH(bool, kept);

    const QImage shown = testPattern(desktop);
    QTemporaryDir folder(dir.filePath(QStringLiteral("XXXXXX")));
    const QString place = folder.filePath(QStringLiteral("other/place"));
    QVERIFY(QDir().mkpath(place));
    const QString real = place + QStringLiteral("/shot.png");
    QString named = real; // what the portal names
    QVERIFY(shown.save(real, "PNG"));
    const QByteArray realName = QFile::encodeName(real);
    if (situation == QLatin1String("linked folder")) {
        named = folder.filePath(QStringLiteral("Pictures/shot.png"));
        QVERIFY(QFile::link(QStringLiteral("other/place"),
                            folder.filePath(QStringLiteral("Pictures"))));
    } else if (situation == QLatin1String("linked path")) {
        named = folder.filePath(QStringLiteral("disk/place/shot.png"));
        QVERIFY(QFile::link(QStringLiteral("other"), folder.filePath(QStringLiteral("disk"))));
    } else if (situation == QLatin1String("linked file")) {
        named = place + QStringLiteral("/link.png");
        QVERIFY(QFile::link(real, named));
    } else if (situation == QLatin1String("pipe")) {
        named = place + QStringLiteral("/pipe.png");
        QCOMPARE(mkfifo(QFile::encodeName(named).constData(), 0600), 0);
    } else if (situation == QLatin1String("old")) {
        const timespec hourAgo[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
        QCOMPARE(utimensat(AT_FDCWD, realName.constData(), hourAgo, 0), 0);
    } else if (situation == QLatin1String("hard link")) {
        QCOMPARE(link(realName.constData(), (realName + ".2").constData()), 0);
    } else if (situation == QLatin1String("foreign")) {
        QCOMPARE(chown(realName.constData(), 65534, 65534), 0);
    } else if (situation == QLatin1String("huge")) {
        QCOMPARE(truncate(realName.constData(), off_t(1) << 30), 0);
    } else if (situation == QLatin1String("wide")) {
        QImage wide(8000, 8000, QImage::Format_RGB32);
        wide.fill(Qt::darkCyan);
        QVERIFY(wide.save(real, "PNG"));
    } else if (situation == QLatin1String("data alone")) {
        QFile file(real);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray saved = file.readAll();
        file.close();
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(dataAlone(saved));
    } else if (situation == QLatin1String("garbage")) {
        QFile file(real);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("not a picture\n");
    }
    QByteArray written; // what the portal hands over, where it stands as it is
    if (situation == QLatin1String("data alone")) {
        QFile file(real);
        QVERIFY(file.open(QIODevice::ReadOnly));
        written = file.readAll();
    }
    const auto stand = portal({"answer", named});
    QVERIFY(stand);

    PortalSource source(desktop);
    QString why;
    const Frame picture = source.grab(&why);
    if (says.isEmpty()) {
        QVERIFY2(imageOf(picture) == shown, qPrintable(why));
        // Such a file is written as it is; another is encoded anew.
        QCOMPARE(picture.file(), written);
    } else {
        QVERIFY(picture.isNull());
        QCOMPARE(why, QStringLiteral("the desktop portal's file %1 %2").arg(named, says));
    }
    QCOMPARE(QFileInfo::exists(real), kept);
}

void TestPortal::refused()
{
    const auto stand = portal({"refuse"});
    QVERIFY(stand);
    PortalSource source(desktop);
    QString why;
    QVERIFY(source.grab(&why).isNull());
    QCOMPARE(why, QStringLiteral("the desktop portal refused or failed the screenshot"));
}

void TestPortal::offered_data()
{
    QTest::addColumn<QString>("portal");  // the stand-in's way, or empty for none
    QTest::addColumn<QString>("session"); // XDG_CURRENT_DESKTOP[:the backends' folder]
    QTest::addColumn<QString>("says");    // the start of what prepare() says
    QTest::addColumn<QByteArrayList>("asked");
    // A desktop whose portal serves screenshots: no request before the run.
    QTest::newRow("a portal that offers screenshots") << "refuse"
                                                      << "KDE" << QString() << QByteArrayList{""};
    // As the real portal is where no backend offers screenshots (weston).
    QTest::newRow("a portal without them")
        << "absent"
        << "weston"
        << "the desktop portal offers no screenshots here: " << QByteArrayList{""};
    QTest::newRow("no portal at all")
        << QString() << "weston"
        << "the desktop portal offers no screenshots here: " << QByteArrayList();
    // Elsewhere one request tells, before the first wait.
    QTest::newRow("a portal that cannot serve this desktop")
        << "refuse"
        << "weston"
        << "the desktop portal refused or failed the screenshot"
        << QByteArrayList{"Screenshot", ""};
    QTest::newRow("a portal that serves this desktop")
        << "answer"
        << "weston" << QString() << QByteArrayList{"Screenshot", ""};
    // As the real portal is on weston where GNOME's backend is installed.
    QTest::newRow("a portal that never answers on this desktop")
        << "never"
        << "weston"
        << "the desktop portal did not answer within 5 s: none of its backends serves this desktop"
        << QByteArrayList{"Screenshot", "Close", ""};
    // As the real portal is on KDE without KDE's backend, where GNOME's is
    // installed.
    QTest::newRow("KDE without its backend")
        << "never"
        << "KDE:GNOME's alone"
        << "the desktop portal has no backend that takes screenshots on KDE (the desktop portal "
           "did not answer within 5 s), and the one it tried in its place took none: install "
           "xdg-desktop-portal-kde"
        << QByteArrayList{"Screenshot", "Close", ""};
}

void TestPortal::offered()
{
    QFETCH(QString, portal);
    QFETCH(QString, session);
    QFETCH(QString, says);
    QFETCH(QByteArrayList, asked);
    // The picture that a portal that answers hands over, which is then gone.
    const QString picture = dir.filePath(QStringLiteral("before-the-run.png"));
    QImage(desktop, QImage::Format_RGB32).save(picture, "PNG");
    const auto stand = portal.isEmpty() ? nullptr : this->portal({portal, picture});
    QVERIFY(portal.isEmpty() || stand);
    qputenv("XDG_CURRENT_DESKTOP", session.section(QLatin1Char(':'), 0, 0).toLocal8Bit());
    const QByteArray backends = qgetenv("XDG_DESKTOP_PORTAL_DIR");
    if (session.contains(QLatin1Char(':')))
        qputenv("XDG_DESKTOP_PORTAL_DIR",
                QFile::encodeName(dir.filePath(session.section(QLatin1Char(':'), 1))));
    const auto restore = qScopeGuard([backends] {
        qunsetenv("XDG_CURRENT_DESKTOP");
        qputenv("XDG_DESKTOP_PORTAL_DIR", backends);
    });
    QElapsedTimer clock;
    clock.start();
    {
        PortalSource source(desktop);
        const QString said = source.prepare();
        QVERIFY2(says.isEmpty() ? said.isEmpty() : said.startsWith(says), qPrintable(said));
    }
    // Seconds, not the minute a shot may wait for its answer.
    QVERIFY2(clock.elapsed() < 8000, qPrintable(QString::number(clock.elapsed())));
    if (stand)
        QCOMPARE(calls(*stand), asked);
    QCOMPARE(QFileInfo::exists(picture), portal != QLatin1String("answer"));
}

void TestPortal::unanswered()
{
    // A request that is never answered is the last one: a portal that asks
    // the user would show one more dialog for each.
    const auto stand = portal({"never"});
    QVERIFY(stand);
    {
        PortalSource source(desktop, 300);
        QString why;
        QVERIFY(source.grab(&why).isNull());
        QCOMPARE(why, QStringLiteral("the desktop portal did not answer"));
        QElapsedTimer clock;
        clock.start();
        QVERIFY(source.grab(&why).isNull());
        QCOMPARE(why, QStringLiteral("the desktop portal did not answer"));
        QVERIFY(clock.elapsed() < 300);
    }
    QCOMPARE(calls(*stand), (QByteArrayList{"Screenshot", "Close", ""}));
}

void TestPortal::stopCutsTheWait()
{
    const auto stand = portal({"never"});
    QVERIFY(stand);
    int stop[2];
    QCOMPARE(pipe(stop), 0);
    {
        PortalSource source(desktop);
        source.setStopSignal(stop[0]);
        std::thread stopper([&stop] {
            usleep(200 * 1000);
            QCOMPARE(write(stop[1], "x", 1), 1);
        });
        QElapsedTimer clock;
        clock.start();
        QString why;
        QVERIFY(source.grab(&why).isNull());
        stopper.join();
        QCOMPARE(why, QStringLiteral("the run was stopped before the desktop portal answered"));
        // Cut at once, not after the minute a portal gets.
        QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
    }
    ::close(stop[0]);
    ::close(stop[1]);
    QCOMPARE(calls(*stand), (QByteArrayList{"Screenshot", "Close", ""}));
}

// As GNOME 48 does: the portal fails the request while its question is
// still up. The run waits until the question is answered, then asks again.
void TestPortal::questionGivenUp()
{
    const QString picture = dir.filePath(QStringLiteral("asked-again.png"));
    QImage(desktop, QImage::Format_RGB32).save(picture, "PNG");
    const auto stand = portal({"late", picture});
    QVERIFY(stand);
    qputenv("XDG_CURRENT_DESKTOP", "GNOME");
    const auto restore = qScopeGuard([] { qunsetenv("XDG_CURRENT_DESKTOP"); });
    {
        PortalSource source(desktop);
        const QString said = source.prepare();
        QVERIFY2(said.isEmpty(), qPrintable(said));
    }
    QCOMPARE(calls(*stand), (QByteArrayList{"Screenshot", "Close", "Screenshot", ""}));
    QVERIFY(!QFileInfo::exists(picture));
}

void TestPortal::preflightSteps_data()
{
    using PortalPreflight::Step;
    QTest::addColumn<QString>("desktop");
    QTest::addColumn<QStringList>("stored");   // the store's values for programs
    QTest::addColumn<QStringList>("backends"); // the desktops the backends are for
    QTest::addColumn<Step>("step");
    const QStringList debian{"gnome", "wlroots", "sway", "Wayfire", "river", "phosh", "Hyprland"};
    const QStringList withKde = debian + QStringList{"KDE"};
    QTest::newRow("GNOME, nothing stored") << "GNOME" << QStringList() << debian << Step::AskFirst;
    QTest::newRow("GNOME, allowed") << "GNOME" << QStringList{"yes"} << debian << Step::Shoot;
    QTest::newRow("GNOME, denied") << "GNOME" << QStringList{"no"} << debian << Step::Refused;
    QTest::newRow("GNOME, a value of another kind")
        << "GNOME" << QStringList{"ask"} << debian << Step::AskFirst;
    QTest::newRow("Ubuntu's GNOME") << "ubuntu:GNOME" << QStringList() << debian << Step::AskFirst;
    QTest::newRow("GNOME Flashback")
        << "GNOME-Flashback:GNOME" << QStringList{"no"} << debian << Step::Refused;
    // Only GNOME's backend asks: elsewhere a stored answer is none of its.
    QTest::newRow("KDE") << "KDE" << QStringList() << withKde << Step::Shoot;
    QTest::newRow("KDE, denied for GNOME") << "KDE" << QStringList{"no"} << withKde << Step::Shoot;
    QTest::newRow("sway") << "sway" << QStringList() << debian << Step::Shoot;
    QTest::newRow("Hyprland") << "Hyprland" << QStringList() << debian << Step::Shoot;
    // Without its own backend the portal hands the request to another
    // desktop's, which may never answer.
    QTest::newRow("KDE without its backend") << "KDE" << QStringList() << debian << Step::TryFirst;
    QTest::newRow("sway without its backend")
        << "sway" << QStringList() << QStringList{"gnome"} << Step::TryFirst;
    // Elsewhere a backend that cannot serve the desktop may never answer.
    QTest::newRow("weston") << "weston" << QStringList() << withKde << Step::TryFirst;
    QTest::newRow("a desktop named like GNOME")
        << "GNOMEish" << QStringList() << withKde << Step::TryFirst;
    QTest::newRow("no desktop") << "" << QStringList() << withKde << Step::TryFirst;
}

void TestPortal::preflightSteps()
{
    QFETCH(QString, desktop);
    QFETCH(QStringList, stored);
    QFETCH(QStringList, backends);
    QFETCH(PortalPreflight::Step, step);
    QCOMPARE(PortalPreflight::step(desktop, PortalPreflight::fromValues(stored), backends), step);
}

void TestPortal::questionSeen_data()
{
    using PortalPreflight::Stored;
    using PortalQuestion::Next;
    QTest::addColumn<bool>("answered");
    QTest::addColumn<uint>("code");
    QTest::addColumn<Stored>("stored");
    QTest::addColumn<bool>("shell"); // GNOME Shell says whether a question is up
    QTest::addColumn<bool>("up");
    QTest::addColumn<bool>("seenUp");
    QTest::addColumn<int>("goneMs");
    QTest::addColumn<int>("waitedMs");
    QTest::addColumn<Next>("next");
    QTest::newRow("allowed in time")
        << true << 0u << Stored::Yes << true << false << true << 0 << 3000 << Next::Allowed;
    QTest::newRow("cancelled") << true << 1u << Stored::Unknown << true << false << true << 0
                               << 3000 << Next::Cancelled;
    QTest::newRow("denied in time")
        << true << 2u << Stored::No << true << false << true << 0 << 3000 << Next::Refused;
    QTest::newRow("a portal that fails")
        << true << 2u << Stored::Unknown << false << false << false << 0 << 100 << Next::Refused;
    // GNOME 48: the portal fails the request after 25 s, the question up.
    QTest::newRow("given up on, still open")
        << true << 2u << Stored::Unknown << true << true << true << 0 << 25000 << Next::TooLate;
    // GNOME 48: failed at once, another question in the way.
    QTest::newRow("another question in the way")
        << true << 2u << Stored::Unknown << true << true << true << 0 << 35 << Next::TooLate;
    QTest::newRow("question up, for minutes")
        << false << 2u << Stored::Unknown << true << true << true << 0 << 600000 << Next::Wait;
    // The portal takes the picture once the answer is kept.
    QTest::newRow("answered, kept, picture coming")
        << false << 2u << Stored::Yes << true << false << true << 3000 << 9000 << Next::Wait;
    QTest::newRow("answered, kept, no picture ever")
        << false << 2u << Stored::Yes << true << false << true << 60000 << 90000 << Next::NoAnswer;
    // GNOME 43: answered after the portal gave up; nothing kept, no answer.
    QTest::newRow("answered late, a moment ago")
        << false << 2u << Stored::Unknown << true << false << true << 1000 << 31000 << Next::Wait;
    QTest::newRow("answered late") << false << 2u << Stored::Unknown << true << false << true
                                   << 5000 << 35000 << Next::TooLate;
    // One asked while the last one was still closing never shows.
    QTest::newRow("not shown yet")
        << false << 2u << Stored::Unknown << true << false << false << 0 << 3000 << Next::Wait;
    QTest::newRow("never shown") << false << 2u << Stored::Unknown << true << false << false << 0
                                 << 10000 << Next::TooLate;
    // No question shows (no GNOME Shell): the portal's minute, as elsewhere.
    QTest::newRow("no question, within the minute")
        << false << 2u << Stored::Unknown << false << false << false << 0 << 59000 << Next::Wait;
    QTest::newRow("no question, no answer") << false << 2u << Stored::Unknown << false << false
                                            << false << 0 << 60000 << Next::NoAnswer;
}

void TestPortal::questionSeen()
{
    PortalQuestion::Seen seen;
    QFETCH(bool, answered);
    QFETCH(uint, code);
    QFETCH(PortalPreflight::Stored, stored);
    QFETCH(bool, shell);
    QFETCH(bool, up);
    QFETCH(bool, seenUp);
    QFETCH(int, goneMs);
    QFETCH(int, waitedMs);
    QFETCH(PortalQuestion::Next, next);
    seen.answered = answered;
    seen.code = code;
    seen.stored = stored;
    seen.shell = shell;
    seen.up = up;
    seen.seenUp = seenUp;
    seen.goneMs = goneMs;
    seen.waitedMs = waitedMs;
    QCOMPARE(PortalQuestion::next(seen, PortalSource::defaultAnswerMs), next);
}

QTEST_GUILESS_MAIN(TestPortal)
#include "tst_portal.moc"
