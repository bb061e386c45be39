#include "DeviceRoot.h"
#include "FontPreload.h"
#include "HandsetPaths.h"
#include "MyDialog.h"
#include "ProcessState.h"
#include "ZApplication.h"

#include <QFile>

#include <cstdio>
#include <cstring>
#include <memory>

int main(int argc, char **argv)
{
    QString problem;
    if (!DeviceRoot::check(&problem)) {
        std::fprintf(stderr, "vistrel: %s\n", problem.toLocal8Bit().constData());
        return 2;
    }

    auto inifileBuffer = std::make_unique<char[]>(inifileSize);
    inifile = inifileBuffer.get();
    const QByteArray record = QFile::encodeName(DeviceRoot::path(HandsetPaths::recordFile));
    std::memcpy(inifile, record.constData(), size_t(record.size()) + 1);

    FontPreload fonts;
    auto app = std::make_unique<ZApplication>(argc, argv, ZApplication::GuiClient);
    fonts.wait();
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
