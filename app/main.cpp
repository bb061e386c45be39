#include "AimedSource.h"
#include "CommandLine.h"
#include "DeviceRoot.h"
#include "ProcessExit.h"
#include "ProcessServices.h"
#include "ProgramModule.h"
#include "Run.h"
#include "RunLock.h"
#include "ShotFile.h"
#include "SourceChoice.h"
#include "WindowModule.h"

#include <QCoreApplication>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

void say(const QString &what)
{
    std::fprintf(stderr, "vistrel: %s\n", what.toLocal8Bit().constData());
}

// The source for this display set to take the part of the desktop that
// `line` asks for; null, having said why, when the desktop has no such part.
std::unique_ptr<ScreenSource> aimedAsAsked(const CommandLine &line)
{
    std::unique_ptr<ScreenSource> source = SourceChoice::forThisDisplay();
    const AreaRequest request{line.monitor, line.region, line.pointer};
    QString why;
    const QRect area = DesktopArea::resolve(request, source->layout(), &why);
    // A display out of reach is the run's to report, as without these options.
    if (!why.isEmpty() && source->lost().isEmpty()) {
        say(why);
        return nullptr;
    }
    const DesktopArea::Plan plan =
        DesktopArea::plan(area, line.pointer, source->abilities(), source->name());
    if (!plan.note.isEmpty() && !line.quiet)
        say(plan.note);
    return aimedSource(std::move(source), plan);
}

// The same series as one started from the screen, without the screen: the
// record file, which holds the screen's choices, is left alone.
[[noreturn]] void runWithoutWindow(int argc, char **argv, const CommandLine &line)
{
    // No windows: the run needs neither the display's Qt plugin nor fonts.
    QCoreApplication app(argc, argv);
    std::unique_ptr<ScreenSource> source;
    if (!line.monitor.isEmpty() || !line.region.isNull() || line.pointer) {
        source = aimedAsAsked(line);
        if (!source)
            ProcessExit::now(2);
    }
    RunParameters run;
    run.shots = line.shots;
    run.intervalMs = line.intervalMs;
    run.savePath = run.location = line.card ? 1 : 0;
    run.counter = storedCounter();
    run.output = line.output;
    run.quiet = line.quiet;
    run.format = line.format;
    run.quality = line.quality;
    run.skipUnchanged = line.skipUnchanged;
    bool complete = false;
    {
        ProcessServices services(std::move(source)); // held for the run, let go before the exit
        complete = runSeries(run, services).complete();
    }
    ProcessExit::now(complete ? 0 : 1);
}

// 0 when every run asked to stop has ended, 1 when there was none or one
// has not ended in time.
int stopRuns()
{
    QString message;
    const bool ended = RunLock::stopAll(&message);
    std::fprintf(ended ? stdout : stderr, "vistrel: %s\n", message.toLocal8Bit().constData());
    return ended ? 0 : 1;
}

// 0 when the desktop names its monitors, 1 when it names none.
int listMonitors(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const std::unique_ptr<ScreenSource> source = SourceChoice::forThisDisplay();
    const DesktopLayout layout = source->layout();
    if (layout.monitors.empty()) {
        const QString lost = source->lost();
        say(lost.isEmpty() ? QStringLiteral("the %1 source names no monitors").arg(source->name())
                           : lost);
        return 1;
    }
    std::fputs(DesktopArea::listing(layout.monitors).toLocal8Bit().constData(), stdout);
    return 0;
}

int showWindow(int argc, char **argv)
{
    QString why;
    const auto start = ProgramModule::entry<WindowModule>(&why);
    if (!start) {
        std::fprintf(stderr, "vistrel: cannot show the window: %s\n",
                     why.toLocal8Bit().constData());
        return 1;
    }
    return start(argc, argv);
}

// Standard input, output or error that the caller left closed gets
// /dev/null, so that no descriptor the program opens later (Qt's, a
// screenshot's) takes its place and receives what is meant for them.
void fillClosedStandardDescriptors()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        // The lowest free descriptor is the closed one.
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF)
            ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    }
}

} // namespace

int main(int argc, char **argv)
{
    // A write to a closed pipe fails with EPIPE instead of ending the program.
    std::signal(SIGPIPE, SIG_IGN);
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const CommandLine line = CommandLine::parse(arguments);
    switch (line.action) {
    case CommandLine::Action::Help:
    case CommandLine::Action::Version:
        std::fputs(line.text.toLocal8Bit().constData(), stdout);
        return 0;
    case CommandLine::Action::Error:
        std::fprintf(stderr, "vistrel: %s\n%s\nTry 'vistrel --help' for more.\n",
                     line.text.toLocal8Bit().constData(),
                     CommandLine::usage().toLocal8Bit().constData());
        return 2;
    default:
        break;
    }

    QString problem;
    // Asked before Qt opens a descriptor, which would take a closed one's place.
    if (line.output == QLatin1String("-"))
        problem = standardOutputProblem();
    fillClosedStandardDescriptors();
    if (!problem.isEmpty() || !DeviceRoot::check(&problem) ||
        (line.action != CommandLine::Action::Stop &&
         !(problem = SourceChoice::forcedProblem(qEnvironmentVariable("VISTREL_SOURCE")))
              .isEmpty())) {
        std::fprintf(stderr, "vistrel: %s\n", problem.toLocal8Bit().constData());
        return 2;
    }
    if (line.action == CommandLine::Action::Stop)
        return stopRuns();
    if (line.action == CommandLine::Action::ListMonitors)
        return listMonitors(argc, argv);
    if (line.action == CommandLine::Action::Run)
        runWithoutWindow(argc, argv, line);

    return showWindow(argc, argv);
}
