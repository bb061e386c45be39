#include "PatternScreen.h"

#include "TestPattern.h"

PatternScreen::PatternScreen(QSize size, const QString &picture) : picture(picture), server(size)
{
    if (!server.isRunning())
        return;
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

PatternScreen::~PatternScreen()
{
    window.kill();
    window.waitForFinished();
}

QImage PatternScreen::expected() const
{
    return namedPicture(picture, server.size());
}

QProcessEnvironment PatternScreen::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), server.display());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return env;
}
