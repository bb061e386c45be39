// The main screen's start: the application object, the screen and the event
// loop. It is a module that the program loads only when it shows its window,
// so that a run from the command line never loads Qt's GUI libraries.
#include "WindowModule.h"

#include "DeviceRoot.h"
#include "FontPreload.h"
#include "HandsetPaths.h"
#include "MyDialog.h"
#include "PngPixmap.h"
#include "ProcessState.h"
#include "ProgramFolder.h"
#include "ZApplication.h"

#include <QFile>
#include <QGuiApplication>
#include <QIcon>

#include <cstdio>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace {

// What Qt says first while it looks for a display to show the window on.
QString displayTrouble;

// Qt ends the process when no platform can show windows, with a page of
// advice about reinstalling: the user gets one line on what is wrong.
void noDisplay(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type != QtFatalMsg) {
        if (displayTrouble.isEmpty())
            displayTrouble = message.trimmed();
        return;
    }
    const QString why =
        qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
            ? QStringLiteral("neither DISPLAY nor WAYLAND_DISPLAY is set")
        : !displayTrouble.isEmpty() ? displayTrouble
                                    : message.section(QLatin1Char('\n'), 0, 0);
    std::fprintf(stderr, "vistrel: there is no display to show the window on: %s\n",
                 why.toLocal8Bit().constData());
    std::fflush(stderr);
    _exit(1);
}

} // namespace

extern "C" Q_DECL_EXPORT int vistrelWindow(int argc, char **argv)
{
    auto inifileBuffer = std::make_unique<char[]>(inifileSize);
    inifile = inifileBuffer.get();
    const QByteArray record = QFile::encodeName(DeviceRoot::path(HandsetPaths::recordFile));
    std::memcpy(inifile, record.constData(), size_t(record.size()) + 1);

    FontPreload fonts;
    const QtMessageHandler previous = qInstallMessageHandler(noDisplay);
    auto app = std::make_unique<ZApplication>(argc, argv, ZApplication::GuiClient);
    qInstallMessageHandler(previous);
    fonts.wait();
    // Desktops match the window to its desktop entry and show its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.vistrel.Vistrel"));
    app->setWindowIcon(QIcon(PngPixmap::load(programFolder() + QStringLiteral("img/icon.png"))));
    auto screen = std::make_unique<MyDialog>();
    app->setMainWidget(screen.get());
    screen->show();
    const int result = app->exec();

    screen.reset();
    app.reset();
    inifile = nullptr;
    inifileBuffer.reset();
    return result;
}
