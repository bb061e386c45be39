#include "CommandLine.h"

#include <QCommandLineParser>

namespace {

constexpr int mostShots = 1000000;
constexpr int longestInterval = 86400; // a day

// Qt's own options, which QGuiApplication takes out of the arguments itself.
const char *const qtValueOptions[] = {
    "platform",        "platformpluginpath", "platformtheme", "plugin",
    "qwindowgeometry", "qwindowicon",        "qwindowtitle",  "display",
    "style",           "stylesheet",         "session",       "name"};
const char *const qtFlags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

bool number(const QString &text, int low, int high, int *value)
{
    bool ok = false;
    const qlonglong n = text.toLongLong(&ok);
    if (!ok || n < low || n > high)
        return false;
    *value = int(n);
    return true;
}

CommandLine failure(const QString &why)
{
    CommandLine line;
    line.action = CommandLine::Action::Error;
    line.text = why;
    return line;
}

} // namespace

const char CommandLine::usage[] = "Usage: vistrel [--shots N [--interval S] [--card] | --stop]";

const char CommandLine::help[] =
    "Usage: vistrel [--shots N [--interval S] [--card] | --stop]\n"
    "Screenshot timer: takes a timed series of full-screen PNG screenshots.\n"
    "Without options, opens the window to choose the interval, the number of\n"
    "shots and where they go.\n"
    "\n"
    "Options:\n"
    "  --shots N      take N screenshots (1 to 1000000) without the window\n"
    "  --interval S   wait S seconds (0 to 86400) before each screenshot;\n"
    "                 5 when not given\n"
    "  --card         save to the memory card rather than the phone memory\n"
    "  --stop         end the runs in progress on this device root\n"
    "  -h, --help     show this help and exit\n"
    "  --version      show the version and exit\n"
    "\n"
    "Screenshots are named snap<number>.png in\n"
    "$VISTREL_ROOT/ezxlocal/download/mystuff/snapshot/ (phone memory) or\n"
    "$VISTREL_ROOT/mmc/mmca1/snapshot/ (memory card). SIGTERM, SIGINT, --stop\n"
    "and the Stop action of the progress notification end a run cleanly.\n"
    "\n"
    "Exit status: 0 on success, 1 when --stop found no run, 2 on bad options\n"
    "or a bad VISTREL_ROOT.\n";

CommandLine CommandLine::parse(const QStringList &arguments)
{
    QCommandLineParser parser;
    // Qt's options have one dash; ours take one or two.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption shots(QStringLiteral("shots"), QString(), QStringLiteral("N"));
    const QCommandLineOption interval(QStringLiteral("interval"), QString(), QStringLiteral("S"));
    const QCommandLineOption card(QStringLiteral("card"));
    const QCommandLineOption stop(QStringLiteral("stop"));
    const QCommandLineOption helpOption(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringLiteral("version"));
    parser.addOptions({shots, interval, card, stop, helpOption, version});
    for (const char *name : qtValueOptions)
        parser.addOption(
            QCommandLineOption(QString::fromLatin1(name), QString(), QStringLiteral("value")));
    for (const char *name : qtFlags)
        parser.addOption(QCommandLineOption(QString::fromLatin1(name)));

    if (!parser.parse(arguments))
        return failure(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return failure(
            QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first()));

    CommandLine line;
    if (parser.isSet(helpOption)) {
        line.action = Action::Help;
        line.text = QString::fromLatin1(help);
        return line;
    }
    if (parser.isSet(version)) {
        line.action = Action::Version;
        line.text = QStringLiteral("vistrel " VISTREL_VERSION "\n");
        return line;
    }
    const bool running = parser.isSet(shots);
    if (parser.isSet(stop)) {
        if (running || parser.isSet(interval) || parser.isSet(card))
            return failure(QStringLiteral("--stop takes no other option of Vistrel's"));
        line.action = Action::Stop;
        return line;
    }
    if (!running) {
        if (parser.isSet(interval) || parser.isSet(card))
            return failure(QStringLiteral("--interval and --card go with --shots"));
        return line;
    }
    if (parser.values(shots).size() > 1 || parser.values(interval).size() > 1)
        return failure(QStringLiteral("--shots and --interval may be given once each"));
    if (!number(parser.value(shots), 1, mostShots, &line.shots))
        return failure(QStringLiteral("--shots wants a whole number from 1 to %1, not '%2'")
                           .arg(mostShots)
                           .arg(parser.value(shots)));
    if (parser.isSet(interval) &&
        !number(parser.value(interval), 0, longestInterval, &line.interval))
        return failure(QStringLiteral("--interval wants a whole number of seconds from 0 to "
                                      "%1, not '%2'")
                           .arg(longestInterval)
                           .arg(parser.value(interval)));
    line.action = Action::Run;
    line.card = parser.isSet(card);
    return line;
}
