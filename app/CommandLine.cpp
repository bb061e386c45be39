/*
 * Turns the program's arguments into a CommandLine and writes the usage and help texts, all from
 * one table of option rows. parse() hands the rows to a QCommandLineParser together with Qt's own
 * options, then applies rules the parser has no notion of: which options exclude or need each
 * other, and the range of each number. Its result carries an action, and a bad argument comes back
 * as the Error action with a message instead of ending the process. usage() and help() walk the
 * same rows, so a new row shows up in the texts by itself, while its effect still has to be coded
 * in parse().
 */
#include "CommandLine.h"

#include "SourceChoice.h"

#include <QCommandLineParser>
#include <QRegularExpression>

#include <vector>

namespace {

using Option = CommandLine::Option;

// Each line of the .def file expands to one initializer here, so its order is the order of the
// help and the index that parse() shares between rows and parser options.
const Option table[] = {
#define VISTREL_OPTION(name, shortName, alias, value, kind, low, high, role, help)                 \
    {name, shortName, alias, value, Option::Kind::kind, low, high, Option::Role::role, help},
#include "CommandLineOptions.def"
#undef VISTREL_OPTION
};

// Qt's own options, which QGuiApplication takes out of the arguments itself.
const char *const qtValueOptions[] = {
    "platform",        "platformpluginpath", "platformtheme", "plugin",
    "qwindowgeometry", "qwindowicon",        "qwindowtitle",  "display",
    "style",           "stylesheet",         "session",       "name"};
// These take no value, so they are registered without a value name; with one, the parser would
// take the next argument as their value.
const char *const qtFlags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

// Columns of a help line, counting the option column on the left.
constexpr int helpWidth = 79;

CommandLine failure(const QString &why)
{
    CommandLine line;
    line.action = CommandLine::Action::Error;
    line.text = why;
    return line;
}

QString dashed(const Option &option)
{
    return QStringLiteral("--") + QLatin1String(option.name);
}

// The number `text` stands for, in thousandths for a time; -1 when it is no
// whole number, or no number of seconds with at most three decimals.
qint64 numberIn(const QString &text, Option::Kind kind)
{
    // Twelve digits at most keep the number, even times 1000, far inside 64 bits.
    static const QRegularExpression whole(QStringLiteral("^[0-9]{1,12}$"));
    // Both parts are optional so that "5", "5." and ".5" all pass; the empty text and a lone "."
    // match as well and are turned away below.
    static const QRegularExpression seconds(QStringLiteral("^([0-9]{0,12})(?:\\.([0-9]{0,3}))?$"));
    if (kind == Option::Kind::Count)
        return whole.match(text).hasMatch() ? text.toLongLong() : -1;
    const QRegularExpressionMatch match = seconds.match(text);
    if (!match.hasMatch() || (match.captured(1).isEmpty() && match.captured(2).isEmpty()))
        return -1;
    // Padding on the right makes the decimals thousandths: "2.05" gives 2 * 1000 + "050" = 2050,
    // ".5" gives 500, and a missing fraction becomes "000".
    return match.captured(1).toLongLong() * 1000 +
           match.captured(2).leftJustified(3, QLatin1Char('0')).toLongLong();
}

// The option's value, or why it is not one the option takes.
bool valueOf(const Option &option, const QString &text, qint64 *value, QString *why)
{
    // A row states its limits in whole seconds, while the number read is in thousandths.
    const qint64 scale = option.kind == Option::Kind::Seconds ? 1000 : 1;
    const qint64 n = numberIn(text, option.kind);
    // The -1 for unreadable text is refused by the same comparison, which holds as long as no row
    // has a low below 0.
    if (n >= option.low * scale && n <= option.high * scale) {
        *value = n;
        return true;
    }
    *why = option.kind == Option::Kind::Seconds
               ? QStringLiteral("%1 wants a number of seconds from %2 to %3, to the millisecond "
                                "at most, not '%4'")
               : QStringLiteral("%1 wants a whole number from %2 to %3, not '%4'");
    *why = why->arg(dashed(option)).arg(option.low).arg(option.high).arg(text);
    return false;
}

// The first row with this role, or null. usage() and parse() use the result for Starts unchecked,
// so the table must keep such a row.
const Option *withRole(Option::Role role)
{
    for (const Option &option : table) {
        if (option.role == role)
            return &option;
    }
    return nullptr;
}

// `text` broken into lines of at most `width` characters, between words.
QStringList wrapped(const QString &text, qsizetype width)
{
    // Starting with one empty line keeps first() and last() valid even for an empty text.
    QStringList lines{QString()};
    for (const QString &word : text.split(QLatin1Char(' '))) {
        // The 1 is the space before the word: at width 10, "every" and "shot" make 5 + 1 + 4 = 10
        // and still share a line. A word longer than the width gets a line of its own, uncut.
        if (!lines.last().isEmpty() && lines.last().size() + 1 + word.size() > width)
            lines << QString();
        if (!lines.last().isEmpty())
            lines.last() += QLatin1Char(' ');
        lines.last() += word;
    }
    return lines;
}

} // namespace

QString Option::withValue() const
{
    return *value ? dashed(*this) + QLatin1Char(' ') + QLatin1String(value) : dashed(*this);
}

std::span<const Option> CommandLine::options()
{
    return table;
}

// Gives the shape "[--shots N [...] | --stop]". The Alone options are collected first and appended
// last, so they follow the run's options wherever their rows stand. Info options are left out.
QString CommandLine::usage()
{
    QString line = QStringLiteral("Usage: vistrel [") + withRole(Option::Role::Starts)->withValue();
    QStringList alone;
    for (const Option &option : table) {
        if (option.role == Option::Role::WithRun)
            line += QStringLiteral(" [") + option.withValue() + QLatin1Char(']');
        else if (option.role == Option::Role::Alone)
            alone << option.withValue();
    }
    for (const QString &action : alone)
        line += QStringLiteral(" | ") + action;
    return line + QLatin1Char(']');
}

// Works in two passes, because the column where descriptions begin is known only after every
// option has been spelt out.
QString CommandLine::help()
{
    QStringList spelt;
    qsizetype column = 0;
    for (const Option &option : table) {
        // The four blanks are as wide as "-x, ", which keeps the long names aligned.
        const QString shortForm = option.shortName ? QStringLiteral("-%1, ").arg(option.shortName)
                                                   : QStringLiteral("    ");
        spelt << QStringLiteral("  ") + shortForm + option.withValue();
        column = std::max(column, spelt.last().size() + 2);
    }
    QString text =
        usage() + QStringLiteral("\n"
                                 "Screenshot timer: takes a timed series of full-screen PNG "
                                 "screenshots.\n"
                                 "Without options, opens the window to choose the interval, the "
                                 "number of\n"
                                 "shots and where they go.\n"
                                 "\n"
                                 "Options:\n");
    for (size_t i = 0; i < std::size(table); ++i) {
        QString described = QString::fromLatin1(table[i].help);
        // Only numeric rows have limits to show; they replace %1 and %2 in the help text.
        if (table[i].kind == Option::Kind::Count || table[i].kind == Option::Kind::Seconds)
            described = described.arg(table[i].low).arg(table[i].high);
        // With a widest spelling of 26 characters the column is 28, which leaves 51 for the
        // description.
        const QStringList lines = wrapped(described, helpWidth - column);
        text += spelt.at(qsizetype(i)).leftJustified(column) + lines.first() + QLatin1Char('\n');
        for (qsizetype j = 1; j < lines.size(); ++j)
            text += QString(column, QLatin1Char(' ')) + lines.at(j) + QLatin1Char('\n');
    }
    return text +
           QStringLiteral(
               "\n"
               "Screenshots are named snap<number>.png, with the next number that is free,\n"
               "in $VISTREL_ROOT/ezxlocal/download/mystuff/snapshot/ (the phone memory;\n"
               "the vistrel launcher leads it to ~/Pictures/Vistrel/), with --card in\n"
               "$VISTREL_ROOT/mmc/mmca1/snapshot/ (the memory card), with --output in the\n"
               "folder it names. SIGTERM, SIGINT, --stop and the Stop action of the progress\n"
               "notification end a run cleanly.\n"
               "\n"
               "The screen source is chosen for the display; VISTREL_SOURCE=") +
           SourceChoice::names().join(QLatin1Char('|')) +
           QStringLiteral(
               "\nforces one.\n"
               "\n"
               "Exit status: 0 when every screenshot was saved (also when a stopped run saved\n"
               "what it took) and when --stop ended every run; 1 when a screenshot was not\n"
               "saved, the run could not start, or --stop found no run or one did not end;\n"
               "2 on bad options, a bad VISTREL_ROOT or VISTREL_SOURCE.\n");
}

CommandLine CommandLine::parse(const QStringList &arguments)
{
    QCommandLineParser parser;
    // Qt's options have one dash; ours take one or two.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // Runs parallel to the table: ours[i] belongs to table[i]. The loops below rely on it, so no
    // row may be skipped here.
    std::vector<QCommandLineOption> ours;
    for (const Option &option : table) {
        QStringList names{QLatin1String(option.name)};
        if (option.shortName)
            names.prepend(QString(QLatin1Char(option.shortName)));
        if (*option.alias)
            names.append(QLatin1String(option.alias));
        // An empty value name makes the parser treat the option as a flag.
        ours.emplace_back(names, QString(), QLatin1String(option.value));
        parser.addOption(ours.back());
    }
    for (const char *name : qtValueOptions)
        parser.addOption(
            QCommandLineOption(QString::fromLatin1(name), QString(), QStringLiteral("value")));
    for (const char *name : qtFlags)
        parser.addOption(QCommandLineOption(QString::fromLatin1(name)));

    // parse() only reports errors, where process() would print them and exit by itself.
    if (!parser.parse(arguments))
        return failure(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return failure(
            QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first()));

    CommandLine line;
    // Help and version win over everything else, as with most programs.
    for (size_t i = 0; i < std::size(table); ++i) {
        // The parser has accepted the arguments by now, so an unknown option beside --help still
        // ends in Error.
        if (table[i].role != Option::Role::Info || !parser.isSet(ours[i]))
            continue;
        if (qstrcmp(table[i].name, "help") == 0) {
            line.action = Action::Help;
            line.text = help();
        } else {
            line.action = Action::Version;
            line.text = QStringLiteral("vistrel " VISTREL_VERSION "\n");
        }
        return line;
    }

    // Holds only our own options, so one of Qt's, such as -platform, may accompany an Alone
    // option.
    QStringList given;
    const Option *alone = nullptr;
    for (size_t i = 0; i < std::size(table); ++i) {
        if (parser.isSet(ours[i])) {
            given << dashed(table[i]);
            alone = table[i].role == Option::Role::Alone ? &table[i] : alone;
        }
    }
    if (alone) {
        if (given.size() > 1)
            return failure(
                QStringLiteral("%1 takes no other option of Vistrel's").arg(dashed(*alone)));
        line.action = Action::Stop;
        return line;
    }

    const Option *starts = withRole(Option::Role::Starts);
    // The pointer leads into the table, so the subtraction yields the row's index.
    const bool running = parser.isSet(ours[size_t(starts - table)]);
    for (size_t i = 0; i < std::size(table); ++i) {
        const Option &option = table[i];
        if (!parser.isSet(ours[i]))
            continue;
        if (option.role == Option::Role::WithRun && !running)
            return failure(QStringLiteral("%1 goes with %2").arg(dashed(option), dashed(*starts)));
        // Flags have no value to check; those of a run are looked up by name at the end.
        if (option.kind == Option::Kind::Flag)
            continue;
        const QStringList values = parser.values(ours[i]);
        if (values.size() > 1)
            return failure(QStringLiteral("%1 may be given once").arg(dashed(option)));
        // An empty folder is refused because an empty `output` means that the option was not
        // given.
        if (option.kind == Option::Kind::Folder) {
            if (values.first().isEmpty())
                return failure(QStringLiteral("%1 wants a folder, or - for standard output")
                                   .arg(dashed(option)));
            line.output = values.first();
            continue;
        }
        qint64 value = 0;
        QString why;
        if (!valueOf(option, values.first(), &value, &why))
            return failure(why);
        // The cast is exact only while the row's high fits an int. A further numeric option needs
        // its own branch here, or its value is checked and then dropped.
        if (&option == starts)
            line.shots = int(value);
        else if (qstrcmp(option.name, "interval") == 0)
            line.intervalMs = value;
    }
    if (running) {
        line.action = Action::Run;
        line.card = parser.isSet(QStringLiteral("card"));
        line.quiet = parser.isSet(QStringLiteral("quiet"));
        if (line.card && !line.output.isEmpty())
            return failure(QStringLiteral("--card and --output name two places: give one"));
        // Several PNGs would run together in one stream with nothing to part them.
        if (line.output == QLatin1String("-") && line.shots != 1)
            return failure(QStringLiteral("--output - writes one screenshot to standard output, "
                                          "not %1")
                               .arg(line.shots));
    }
    // Without the starting option the action is still Window, the default.
    return line;
}
