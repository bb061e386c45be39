/*
 * Starts the real program against a pattern screen and a temporary root, and reads back what it
 * left there. initTestCase() makes the one screen that the tests of a class share, and
 * environment() ties a run to that screen, to the test's root and to its runtime folder. The start
 * functions return without waiting, so a test waits for its process before it reads shots, counter
 * or notices.
 */
#include "RunTestCase.h"

#include "HandsetPaths.h"
#include "ZConfig.h"

#include <QDir>
#include <QJsonDocument>
#include <QtTest>

#include <algorithm>

QString RunTestCase::bin(const char *name)
{
    return qEnvironmentVariable("VISTREL_BIN_DIR") + QLatin1Char('/') + QLatin1String(name);
}

// Joined to file names without a separator in compareShots(), so the folder has to end in a slash.
const QString RunTestCase::phone = QString::fromLatin1(HandsetPaths::phoneFolder);

// Qt Test calls this before the first test; when it fails, the tests are not run.
void RunTestCase::initTestCase()
{
    screen = std::make_unique<PatternScreen>(QSize(1920, 1080));
    QVERIFY2(screen->isReady(), qPrintable(screen->whyNot()));
    QVERIFY(runtime.isValid());
}

QProcessEnvironment RunTestCase::environment(const TempRoot &root, const StandIns &standIns) const
{
    QProcessEnvironment env = standIns.environment(screen->environment());
    env.insert(QStringLiteral("VISTREL_ROOT"), root.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    // Keeps a run off the session bus of whoever started the tests; startOnBus() gives it a new
    // one.
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    return env;
}

void RunTestCase::start(QProcess &process, const TempRoot &root, const StandIns &standIns,
                        const QStringList &arguments) const
{
    process.setProcessEnvironment(environment(root, standIns));
    process.setWorkingDirectory(root.path());
    process.start(bin("vistrel"), arguments);
}

void RunTestCase::startOnBus(QProcess &process, const TempRoot &root, const StandIns &standIns,
                             const QString &log, const QStringList &server,
                             const QStringList &arguments, const QString &program)
{
    process.setProcessEnvironment(environment(root, standIns));
    process.setWorkingDirectory(root.path());
    // The first "--" ends the options of dbus-run-session, the second divides notify_server's
    // arguments from the program it is given.
    process.start(QStringLiteral("dbus-run-session"), QStringList{"--", bin("notify_server"), log} +
                                                          server + QStringList{"--", program} +
                                                          arguments);
}

QList<QJsonObject> RunTestCase::calls(const QString &log)
{
    QList<QJsonObject> result;
    for (const QByteArray &line : TempRoot::readFile(log).split('\n')) {
        // Skips the empty piece after the last line break.
        if (!line.isEmpty())
            result.append(QJsonDocument::fromJson(line).object());
    }
    return result;
}

QStringList RunTestCase::shots(const TempRoot &root)
{
    QStringList names = QDir(root.file(phone)).entryList(QDir::Files | QDir::Hidden);
    // Sorts by the number between four leading characters and a four-character ending, so
    // "abcd9.png" comes before "abcd10.png", which sorting by name would turn round. Names need at
    // least eight characters.
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        return a.mid(4).chopped(4).toInt() < b.mid(4).chopped(4).toInt();
    });
    return names;
}

int RunTestCase::counter(const TempRoot &root)
{
    return ZConfig(root.file(HandsetPaths::store), false)
        .readNumEntry(QStringLiteral("CONFIGURACION"), QStringLiteral("TOMA"), -1000);
}

// Looks at the last call alone: if that was not showQ, the result is empty even when a notice came
// earlier.
QByteArray RunTestCase::notice(const StandIns &standIns)
{
    const QList<StandIns::Call> all = standIns.calls();
    return all.isEmpty() || all.last().program != "showQ" ? QByteArray()
                                                          : all.last().arguments.value(2);
}

// No spaces surround the number: for 3 the text reads "a total of3exaggerate".
QByteArray RunTestCase::noticeOf(int taken)
{
    return "The interception of a total of" + QByteArray::number(taken) +
           "exaggerate\nGo My Documents/snapshot View the results";
}

void RunTestCase::compareShots(const TempRoot &root, const QStringList &names)
{
    for (const QString &name : names) {
        const QImage shot(root.file(phone + name), "PNG");
        // A shot that cannot be read is a null image and fails here too.
        QVERIFY2(shot.convertToFormat(QImage::Format_RGB32) == screen->expected(),
                 qPrintable(name));
    }
}

QStringList RunTestCase::lockFiles() const
{
    return QDir(runtime.filePath(QStringLiteral("vistrel"))).entryList(QDir::Files);
}
