/*
 * Starts an Xvfb server, lays out the RandR monitors asked for with xrandr, then has
 * pattern_window show the picture over it. The steps run in that order in the constructor, and
 * `ready` is set only when the window has reported, so a caller checks isReady() before using the
 * display. The programs started here get their display through environment().
 */
#include "PatternScreen.h"

#include "TestPattern.h"

PatternScreen::PatternScreen(QSize size, const QString &picture, const QStringList &serverArguments,
                             const QList<QRect> &monitors)
    : picture(picture), server(size, serverArguments)
{
    if (!server.isRunning())
        return;
    // The first monitor takes Xvfb's one output, and with it the place of
    // the monitor RandR makes of that output; the others have no output.
    for (qsizetype i = 0; i < monitors.size(); ++i) {
        const QRect &monitor = monitors[i];
        QProcess xrandr;
        xrandr.setProcessEnvironment(environment());
        // xrandr takes a monitor as width/mm x height/mm + x + y; a quarter of the pixels stands
        // for the millimetres. A 1920x1080 monitor at 1920,0 becomes "M1920" with
        // "1920/480x1080/270+1920+0".
        xrandr.start(QStringLiteral("xrandr"),
                     {"--setmonitor", QStringLiteral("M%1").arg(monitor.x()),
                      QStringLiteral("%1/%2x%3/%4+%5+%6")
                          .arg(monitor.width())
                          .arg(monitor.width() / 4)
                          .arg(monitor.height())
                          .arg(monitor.height() / 4)
                          .arg(monitor.x())
                          .arg(monitor.y()),
                      i == 0 ? "screen" : "none"});
        if (!xrandr.waitForFinished(20000) || xrandr.exitCode() != 0)
            return;
    }
    window.setProcessEnvironment(environment());
    window.start(qEnvironmentVariable("VISTREL_BIN_DIR") + QStringLiteral("/pattern_window"),
                 {picture});
    // The window says "ready" once a grab of the screen shows the pattern.
    while (window.waitForReadyRead(20000)) {
        if (window.readAll().contains("ready")) {
            ready = true;
            break;
        }
    }
}

// Asks the server first, since without it no window was started.
QString PatternScreen::whyNot() const
{
    if (ready)
        return QString();
    if (!server.isRunning())
        return server.whyNot();
    return QStringLiteral("the window with the test picture did not show on %1")
        .arg(server.display());
}

// The window goes before the server: this body runs before the members are destroyed, and waiting
// leaves no running process to the QProcess.
PatternScreen::~PatternScreen()
{
    window.kill();
    window.waitForFinished();
}

QImage PatternScreen::expected() const
{
    return namedPicture(picture, server.size());
}

// Qt programs are held to xcb, so that a Wayland session around the test does not draw them to
// itself.
QProcessEnvironment PatternScreen::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), server.display());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return env;
}
