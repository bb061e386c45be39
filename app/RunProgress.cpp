#include "RunProgress.h"

#include "ProgramModule.h"
#include "RunStop.h"

#include <QFileInfo>

#include <cstdio>

namespace {

// Whether a session bus is there to ask. Without an address libdbus would
// try to start a bus of its own, which takes time and helps nobody.
bool sessionBusKnown()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo(runtime + QStringLiteral("/bus")).exists();
}

} // namespace

std::unique_ptr<RunProgress> RunProgress::forThisSession(int times, const QStringList &texts)
{
    // The notification's code and Qt D-Bus are loaded only where a bus may
    // carry it (ProgressModule.cpp).
    if (!sessionBusKnown())
        return std::make_unique<RunProgress>();
    QString why;
    using Make = RunProgress *(*)(int, const QStringList &, void (*)());
    const auto make = reinterpret_cast<Make>(
        ProgramModule::resolve(QStringLiteral("vistrel-progress.so"), "vistrelRunProgress", &why));
    if (!make) {
        std::fprintf(stderr, "vistrel: the run's progress is not shown: %s\n",
                     why.toLocal8Bit().constData());
        return std::make_unique<RunProgress>();
    }
    return std::unique_ptr<RunProgress>(make(times, texts, RunStop::request));
}
