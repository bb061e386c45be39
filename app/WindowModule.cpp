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
#include "ZApplication.h"

#include <QFile>
#include <QGuiApplication>
#include <QIcon>

#include <cstring>
#include <memory>

extern "C" Q_DECL_EXPORT int vistrelWindow(int argc, char **argv)
{
    auto inifileBuffer = std::make_unique<char[]>(inifileSize);
    inifile = inifileBuffer.get();
    const QByteArray record = QFile::encodeName(DeviceRoot::path(HandsetPaths::recordFile));
    std::memcpy(inifile, record.constData(), size_t(record.size()) + 1);

    FontPreload fonts;
    auto app = std::make_unique<ZApplication>(argc, argv, ZApplication::GuiClient);
    fonts.wait();
    // Desktops match the window to its desktop entry and show its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.vistrel.Vistrel"));
    app->setWindowIcon(
        QIcon(PngPixmap::load(ZApplication::programFolder() + QStringLiteral("img/icon.png"))));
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
