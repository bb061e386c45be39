// Capture runs on a memory card whose file system (exFAT through FUSE) has
// neither RENAME_NOREPLACE nor hard links.
#include "HandsetPaths.h"
#include "ZConfig.h"

#include "MountNamespace.h"
#include "PatternScreen.h"
#include "StandIns.h"
#include "TempRoot.h"

#include <QRegularExpression>
#include <QtTest>

#include <memory>
#include <unistd.h>

namespace {

const QString card = QString::fromLatin1(HandsetPaths::cardFolder);
const QString store = QString::fromLatin1(HandsetPaths::store);
const QSize size(240, 320);

int counter(const TempRoot &root)
{
    return ZConfig(root.file(store), false)
        .readNumEntry(QStringLiteral("CONFIGURACION"), QStringLiteral("TOMA"), 5);
}

// A device root with the card's folders for the settings store and the
// shots, and folders of the test's.
struct Card
{
    Card()
    {
        root.makeFolder(QFileInfo(store).path());
        root.makeFolder(card);
    }
    TempRoot root;
    StandIns standIns{root.path()};
    QTemporaryDir work, out;
};

} // namespace

class TestCard : public QObject
{
    Q_OBJECT

    std::unique_ptr<PatternScreen> screen;
    QString whyNot; // why no card can be mounted here

    // Runs the shell `commands` with a fresh exFAT card mounted at the card
    // folder of `at.root` ("$1"), in a mount namespace of their own: "$RUN"
    // is capture_runner, "$WORK" is `at.work`, which also holds the card's
    // image. The card's files are copied to `at.out` before it goes. Returns
    // the commands' status, or -1 where no card can be mounted (why in whyNot).
    int onCard(const Card &at, const QString &commands)
    {
        const QString script =
            QStringLiteral("truncate -s 32M \"$0\" && mkfs.exfat \"$0\" >/dev/null || exit 99\n"
                           "loop=$(losetup -f --show \"$0\") || exit 99\n"
                           "trap 'umount \"$1\"; losetup -d \"$loop\"' EXIT\n"
                           "mount.exfat-fuse \"$loop\" \"$1\" || exit 99\n"
                           "RUN=$2 WORK=$4\n") +
            commands +
            QStringLiteral("\nstatus=$?\n"
                           "cp -a \"$1\"/. \"$3/\"\n"
                           "exit $status\n");
        QProcess run;
        QProcessEnvironment env = at.standIns.environment(screen->environment());
        env.insert(QStringLiteral("VISTREL_ROOT"), at.root.path());
        // The leak checker cannot run under a tracer.
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
        run.setProcessEnvironment(env);
        run.start(QStringLiteral("unshare"),
                  {"--mount", "--propagation", "private", "sh", "-c", script,
                   at.work.filePath(QStringLiteral("card.img")), at.root.file(card),
                   qEnvironmentVariable("VISTREL_BIN_DIR") + QStringLiteral("/capture_runner"),
                   at.out.path(), at.work.path()});
        if (!run.waitForFinished(120000))
            return -2;
        whyNot = QString::fromLocal8Bit(run.readAllStandardError());
        return run.exitCode() == 99 ? -1 : run.exitCode();
    }

    static bool complete(const QString &path) { return QImage(path, "PNG").size() == size; }

private slots:
    void initTestCase();
    void killedBeforeTheName();
    void concurrentRuns();
};

void TestCard::initTestCase()
{
    if (geteuid() != 0)
        QSKIP("a loop device and a FUSE mount need root");
    if (const QString why = mountNamespaceRefused(); !why.isEmpty())
        QSKIP(qPrintable(why));
    screen = std::make_unique<PatternScreen>(size, QStringLiteral("fractal"));
    QVERIFY2(screen->isReady(), qPrintable(screen->whyNot()));
}

void TestCard::killedBeforeTheName()
{
    // A run killed as it gives a shot its name leaves no file under that
    // name (the next run clears its temporary file), and replaces nothing.
    const Card at;
    // The tracer kills the first run at its first rename, which it does not
    // let happen: the moment between the look for a free name and the name.
    const int status = onCard(
        at, QStringLiteral("printf 'kept' > \"$1/snap6.png\"\n"
                           "strace -f -qq -o /dev/null -e trace=rename "
                           "-e inject=rename:error=EINTR:signal=KILL:when=1 \"$RUN\" 0 1 1 1\n"
                           "LC_ALL=C ls -A \"$1\" > \"$WORK/killed\"\n"
                           "\"$RUN\" 0 1 1 1"));
    if (status == -1)
        QSKIP(qPrintable(QStringLiteral("no exFAT card could be mounted here: ") + whyNot));
    QCOMPARE(status, 0);
    // What the killed run left: its temporary file, and no snap7.png.
    const QByteArrayList left =
        TempRoot::readFile(at.work.filePath(QStringLiteral("killed"))).trimmed().split('\n');
    QVERIFY2(left.size() == 2, left.join(' ').constData());
    QVERIFY2(QRegularExpression(QStringLiteral("^\\.vistrel-\\d+-snap7\\.png\\.\\w+$"))
                 .match(QString::fromUtf8(left.first()))
                 .hasMatch(),
             left.first().constData());
    QCOMPARE(left.last(), QByteArray("snap6.png"));
    // The next run has the number and clears what the killed one left.
    QCOMPARE(QDir(at.out.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
             (QStringList{"snap6.png", "snap7.png"}));
    QCOMPARE(TempRoot::readFile(at.out.filePath(QStringLiteral("snap6.png"))), QByteArray("kept"));
    QVERIFY(complete(at.out.filePath(QStringLiteral("snap7.png"))));
    QCOMPARE(counter(at.root), 7);
}

void TestCard::concurrentRuns()
{
    // Runs that save on the card at once, each under the lock on the folder:
    // every shot of each lands in a file of its own.
    const Card at;
    const int status = onCard(
        at, QStringLiteral("for i in 1 2 3 4; do \"$RUN\" 0 3 1 1 & runs=\"$runs $!\"; done\n"
                           "fails=0; for run in $runs; do wait $run || fails=1; done\n"
                           "[ $fails = 0 ]"));
    if (status == -1)
        QSKIP(qPrintable(QStringLiteral("no exFAT card could be mounted here: ") + whyNot));
    QCOMPARE(status, 0);
    QCOMPARE(QDir(at.out.path()).entryList(QDir::Files | QDir::Hidden).size(), 12);
    for (int n = 6; n <= 17; ++n)
        QVERIFY(complete(at.out.filePath(QStringLiteral("snap%1.png").arg(n))));
    QVERIFY2(counter(at.root) >= 17, qPrintable(QString::number(counter(at.root))));
}

QTEST_GUILESS_MAIN(TestCard)
#include "tst_card.moc"
