/*
 * Runs a private sway and gives tests three ways to reach it. The constructor writes a config and
 * the background picture into a temporary folder, which is also sway's runtime folder, so the
 * sockets appear there. Commands and queries then go through swaymsg on the IPC socket, pixels
 * come back through a screen copy on the Wayland socket, and test programs get an environment or a
 * command line that leads them in. The constructor's steps depend on their order, and it returns
 * early when one fails, which leaves the session not ready.
 */
#include "SwaySession.h"

#include "FrameImage.h"
#include "Nobody.h"
#include "ScreencopySource.h"
#include "TempRoot.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Polls `ready` every 50 ms for up to 20 s.
template <typename Check> bool waitFor(Check ready)
{
    // The time is looked at only after a failed check, so `ready` runs at least once. A check that
    // itself blocks, as swaymsg may, is not cut short and can overrun the limit.
    const QDeadlineTimer deadline(20000);
    while (!ready()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    return true;
}

} // namespace

SwaySession::SwaySession(const QImage &background, bool xwayland)
{
    if (!dir.isValid())
        return;
    Nobody::give(dir.path());
    QDir(dir.path()).mkdir(QStringLiteral("out"));
    // Made after the folder above was handed over, so it has to be handed over itself.
    Nobody::give(userFolder());

    QFile config(dir.filePath(QStringLiteral("config")));
    if (!config.open(QIODevice::WriteOnly))
        return;
    // The mode is the picture's own size, so "fill" scales nothing and the screen can be compared
    // pixel for pixel: a 240x320 picture gives "mode 240x320". The picture is written while this
    // text is put together, before sway starts.
    config.write(QStringLiteral("xwayland %1\n"
                                "output HEADLESS-1 mode %2x%3 position 0 0 bg %4 fill\n")
                     .arg(xwayland ? "enable" : "disable")
                     .arg(background.width())
                     .arg(background.height())
                     .arg(writePicture(background, QStringLiteral("background.png")))
                     .toUtf8());
    config.close();

    // Starts empty instead of from the test's environment, so no WAYLAND_DISPLAY or DISPLAY of a
    // surrounding desktop reaches sway.
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    env.insert(QStringLiteral("HOME"), dir.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
    env.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
    // Without this, wlroots may refuse to start where there are no input devices; pixman below
    // renders without a GPU.
    env.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
    env.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
    sway.setProcessEnvironment(env);
    sway.setStandardOutputFile(QProcess::nullDevice());
    sway.setStandardErrorFile(dir.filePath(QStringLiteral("sway.log")));
    QStringList command = Nobody::prefix() + QStringList{QStringLiteral("sway")};
    command << QStringLiteral("-c") << config.fileName();
    // The arguments are passed by reference, so start() sees the list without the word takeFirst()
    // removed. That word is the prefix's program, or sway itself when the prefix is empty.
    sway.start(command.takeFirst(), command);
    // The socket's file can be there before sway answers on it, hence the query too. Until the
    // file exists, swaymsg is not run.
    if (!sway.waitForStarted() || !waitFor([this] {
            return !ipcSocket().isEmpty() && swaymsg({"-t", "get_outputs"});
        }))
        return;

    if (xwayland) {
        const QString file = userFolder() + QStringLiteral("/display");
        // Only sway's children are told the X display's name, so one of them writes it down, in
        // the folder its user may write to. The shell creates the file before printf fills it, so
        // the wait is for a size above 0, not for the file.
        if (!swaymsg({"exec", QStringLiteral("printf %s \"$DISPLAY\" > %1").arg(file)}) ||
            !waitFor([&] { return QFileInfo(file).size() > 0; }))
            return;
        QFile name(file);
        if (!name.open(QIODevice::ReadOnly))
            return;
        xName = QString::fromLatin1(name.readAll());
    }
    // Sway can answer before its background is drawn. Until then grab() gives a null or different
    // image, and the polling goes on.
    ready = waitFor([&] { return grab() == background.convertToFormat(QImage::Format_RGB32); });
}

QString SwaySession::whyNot() const
{
    if (ready)
        return QString();
    return QStringLiteral("sway did not come up with its background; it said:\n") +
           QString::fromLocal8Bit(TempRoot::readFile(dir.filePath(QStringLiteral("sway.log"))));
}

SwaySession::~SwaySession()
{
    if (sway.state() == QProcess::NotRunning)
        return;
    // Sway must be gone before the members are destroyed, as `dir` then removes the folder it runs
    // in. One that ignores the request for 5 s is killed.
    swaymsg({"exit"});
    if (!sway.waitForFinished(5000)) {
        sway.kill();
        sway.waitForFinished();
    }
}

QString SwaySession::waylandDisplay() const
{
    return dir.filePath(QStringLiteral("wayland-1"));
}

QString SwaySession::ipcSocket() const
{
    // Sway puts its user and process ids into the name, hence the pattern. Sockets are not regular
    // files, so QDir lists them only with QDir::System.
    const QStringList sockets =
        QDir(dir.path()).entryList({QStringLiteral("sway-ipc.*.sock")}, QDir::System);
    return sockets.isEmpty() ? QString() : dir.filePath(sockets.first());
}

QByteArray SwaySession::ask(const QStringList &arguments, bool *ok) const
{
    QProcess message;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SWAYSOCK"), ipcSocket());
    message.setProcessEnvironment(env);
    // A swaymsg that cannot be started makes waitForFinished() return false, so it counts as a
    // failure like a timeout or a nonzero exit. `ok` must not be null.
    message.start(QStringLiteral("swaymsg"), arguments);
    *ok = message.waitForFinished(20000) && message.exitStatus() == QProcess::NormalExit &&
          message.exitCode() == 0;
    return message.readAllStandardOutput();
}

bool SwaySession::swaymsg(const QStringList &arguments) const
{
    bool ok = false;
    ask(arguments, &ok);
    return ok;
}

bool SwaySession::waitForFocus(const QString &title) const
{
    return waitFor([&] {
        bool ok = false;
        const QJsonDocument tree = QJsonDocument::fromJson(ask({"-r", "-t", "get_tree"}, &ok));
        // Depth first through the containers, for the focused one.
        QList<QJsonObject> nodes{tree.object()};

        // A failed query skips the loop and counts as "not yet", so the next poll asks again.
        while (ok && !nodes.isEmpty()) {
            const QJsonObject node = nodes.takeLast();
            if (node.value(QLatin1String("focused")).toBool() &&
                node.value(QLatin1String("name")).toString() == title)
                return true;
            // Sway lists floating windows apart from tiled ones; a dialog would be missed with
            // "nodes" alone.
            for (const char *kind : {"nodes", "floating_nodes"}) {
                for (const QJsonValue child : node.value(QLatin1String(kind)).toArray())
                    nodes.append(child.toObject());
            }
        }
        return false;
    });
}

QString SwaySession::writePicture(const QImage &picture, const QString &name) const
{
    const QString path = dir.filePath(name);
    picture.save(path, "PNG");
    // Sway may run as another user, who must be able to read the file whatever the umask is.
    chmod(QFile::encodeName(path).constData(), 0644);
    return path;
}

bool SwaySession::addOutput(QSize size, QPoint position, const QImage &picture,
                            const QString &transform, double scale)
{
    // `outputs` starts at 1 for the config's HEADLESS-1, so the first call names HEADLESS-2, the
    // name sway gives the output created below.
    const QString name = QStringLiteral("HEADLESS-%1").arg(++outputs);
    const QString file = writePicture(picture, name + QStringLiteral(".png"));
    return swaymsg({"create_output"}) &&
           swaymsg({"output", name, "mode",
                    QStringLiteral("%1x%2").arg(size.width()).arg(size.height()), "position",
                    QString::number(position.x()), QString::number(position.y()), "transform",
                    transform, "scale", QString::number(scale), "bg", file, "fill"});
}

QProcessEnvironment SwaySession::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Keeps a client from falling back to the X display of the desktop the tests run on.
    env.remove(QStringLiteral("DISPLAY"));
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), waylandDisplay());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    return env;
}

QStringList SwaySession::asSessionUser(const QStringList &command) const
{
    if (!Nobody::asRoot())
        return command;
    // The build may lie where the session's user cannot go (a clone in
    // root's home): the program, with the modules it loads from its own
    // folder, goes to one of the session's.
    const QString bin = dir.filePath(QStringLiteral("bin"));
    QDir().mkpath(bin);
    chmod(QFile::encodeName(bin).constData(), 0755);
    const QDir build(qEnvironmentVariable("VISTREL_BIN_DIR"));
    const QString program = bin + QLatin1Char('/') + QFileInfo(command.first()).fileName();
    // QFile::copy() does not overwrite, so an earlier copy has to go first. The modules below are
    // copied once and then kept.
    QFile::remove(program);
    QFile::copy(command.first(), program);
    for (const QString &module : build.entryList({QStringLiteral("vistrel-*.so")}, QDir::Files)) {
        if (!QFileInfo::exists(bin + QLatin1Char('/') + module))
            QFile::copy(build.filePath(module), bin + QLatin1Char('/') + module);
    }
    // {"/build/tool", "-x"} becomes the prefix, the copy's path in bin, then "-x". `command` must
    // not be empty.
    return Nobody::prefix() + QStringList{program} + command.mid(1);
}

QString SwaySession::userFolder() const
{
    return dir.filePath(QStringLiteral("out"));
}

QImage SwaySession::grab() const
{
    QString why;
    // Connects anew for each picture. A failed connection gives a null image and its reason is
    // dropped, which lets the constructor poll this before sway is up.
    const auto source = ScreencopySource::connect(&why, QFile::encodeName(waylandDisplay()));
    return source ? imageOf(source->grab(&why)) : QImage();
}
