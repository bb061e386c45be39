/*
 * Turns the program's arguments into a CommandLine that says what to do, and writes the usage and
 * help texts from the same option table. parse() has givenIn() sort the arguments into one list of
 * values per table row, then checks reading errors, stray arguments, help and version, options
 * that stand alone, single values and finally combinations. A row's index in the table is the key
 * throughout: Given::values is indexed by it, and subtracting `table` from a row's pointer gives
 * it back. The first fault found ends the parse with an Error action carrying the message.
 */
#include "CommandLine.h"

#include "SourceChoice.h"

#include <QRegularExpression>

#include <algorithm>
#include <optional>
#include <vector>

namespace {

using Option = CommandLine::Option;

// The order of the rows sets the order of the help text and which of several faults parse()
// reports first. An alias or value that a row lacks must be an empty string, not null, because its
// first character is read; a missing short name is 0.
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
// These are listed so that givenIn() does not refuse them as unknown; what they mean is left to
// Qt.
const char *const qtFlags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

// The longest line of help in characters, with the column of option names included.
constexpr int helpWidth = 79;

// Starts from a fresh CommandLine, so nothing parsed before the fault reaches the caller.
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
    // Anchored at the very end: "$" alone would let a closing newline pass.
    static const QRegularExpression whole(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{1,12}")));
    // Both halves may be empty, so ".5" and "2." can be read; "" and "." match as well and are
    // turned away after the match.
    static const QRegularExpression seconds(
        QRegularExpression::anchoredPattern(QStringLiteral("([0-9]{0,12})(?:\\.([0-9]{0,3}))?")));
    // No sign is accepted, which leaves -1 free to mean failure, and twelve digits cannot overflow
    // a qint64, not even times 1000. Kinds other than Count are read as seconds.
    if (kind == Option::Kind::Count)
        return whole.match(text).hasMatch() ? text.toLongLong() : -1;
    const QRegularExpressionMatch match = seconds.match(text);
    if (!match.hasMatch() || (match.captured(1).isEmpty() && match.captured(2).isEmpty()))
        return -1;
    // The decimals are filled up to three digits before they are read: "2.5" gives 2000 + 500 =
    // 2500, and "0.05" gives 0 + 50 = 50.
    return match.captured(1).toLongLong() * 1000 +
           match.captured(2).leftJustified(3, QLatin1Char('0')).toLongLong();
}

// The option's value, or why it is not one the option takes.
bool valueOf(const Option &option, const QString &text, qint64 *value, QString *why)
{
    // The table holds the limits of a time in whole seconds while numberIn() returns thousandths,
    // so the limits are scaled: a low of 1 is compared as 1000.
    const qint64 scale = option.kind == Option::Kind::Seconds ? 1000 : 1;
    const qint64 n = numberIn(text, option.kind);
    // Text that is no number arrives here as -1 and fails the lower limit, which holds as long as
    // no row's low is negative.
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

// The region slurp prints, "X,Y WxH", or a null one, with why in `why`.
QRect regionIn(const Option &option, const QString &text, QString *why)
{
    // The position may be negative, as on a desktop with a monitor left of or above the origin;
    // the size has no sign.
    static const QRegularExpression spelt(QRegularExpression::anchoredPattern(
        QStringLiteral("(-?[0-9]{1,5}),(-?[0-9]{1,5}) ([0-9]{1,5})x([0-9]{1,5})")));
    const QRegularExpressionMatch match = spelt.match(text);
    const QRect region = match.hasMatch()
                             ? QRect(match.captured(1).toInt(), match.captured(2).toInt(),
                                     match.captured(3).toInt(), match.captured(4).toInt())
                             : QRect();
    if (region.isEmpty())
        *why = QStringLiteral("%1 wants a region written X,Y WxH, as slurp prints it, at least "
                              "1x1, not '%2'")
                   .arg(dashed(option), text);
    // An empty region is not always a null one: "0,0 0x5" gives a QRect that is empty but not
    // null. parse() tests isNull(), so a null one is returned for both kinds of failure.
    return region.isEmpty() ? QRect() : region;
}

// Gives the first row with the role. usage() and parse() use the result for Starts without a
// check, so the table must have such a row.
const Option *withRole(Option::Role role)
{
    for (const Option &option : table) {
        if (option.role == role)
            return &option;
    }
    return nullptr;
}

// The row one of whose names, long or short, is `name`.
const Option *rowNamed(QStringView name)
{
    for (const Option &option : table) {
        // The test of the alias's first character keeps an empty name, as in "--=x", from matching
        // the rows without an alias. The caller has removed the dashes, so their number plays no
        // part.
        if (name == QLatin1String(option.name) ||
            (*option.alias && name == QLatin1String(option.alias)) ||
            (option.shortName && name.size() == 1 && name.front() == QLatin1Char(option.shortName)))
            return &option;
    }
    return nullptr;
}

// Whether `name` is one of Qt's options, and whether that takes a value.
bool isQtOption(QStringView name, bool *takesValue)
{
    // takesValue is written on every call, so it is false after a name that is not one of Qt's.
    const auto named = [name](const char *qt) { return name == QLatin1String(qt); };
    *takesValue = std::any_of(std::begin(qtValueOptions), std::end(qtValueOptions), named);
    return *takesValue || std::any_of(std::begin(qtFlags), std::end(qtFlags), named);
}

// What the arguments give: each row's values, in the table's order (a
// flag's are empty strings), and the arguments that are no option.
struct Given
{
    // There is a list for each row from the start. An empty list means that the option was not
    // given; a flag that was given holds an empty string, which makes its list non-empty.
    std::vector<QStringList> values = std::vector<QStringList>(std::size(table));
    QStringList positional;
    QString error; // why the arguments cannot be read, when they cannot
};

// Reads the arguments as getopt_long does, with Qt's options beside ours:
// "--name VALUE", "--name=VALUE"; one-letter options bundled after one dash,
// a value attached or in the next argument ("-qn1", "-qn 1"). A word after
// one dash that names an option of ours or of Qt's ("-shots", "-platform")
// is that option, as Qt takes its own.
Given givenIn(const QStringList &arguments)
{
    Given given;
    // Takes the value of `spelt` from `attached`, else from the next argument.
    const auto valueFor = [&](const QString &spelt, const QString &attached, bool hasAttached,
                              qsizetype *i) -> std::optional<QString> {
        // An attached value may be empty: "--output=" yields an empty string, which parse()
        // refuses, and does not swallow the next argument.
        if (hasAttached)
            return attached;
        // The next argument is taken whatever it looks like, so "--output -" works and a value may
        // begin with a dash. Moving the caller's index on keeps the value from being read again as
        // an argument.
        if (*i + 1 < arguments.size())
            return arguments.at(++*i);
        given.error = QStringLiteral("Missing value after '%1'.").arg(spelt);
        return std::nullopt;
    };
    // Argument 0 is the program's name. The first error ends the loop, so a later one cannot
    // replace its message.
    for (qsizetype i = 1; i < arguments.size() && given.error.isEmpty(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == QLatin1String("--")) {
            given.positional += arguments.mid(i + 1);
            break;
        }
        // A lone dash is a plain argument here; as an option's value it is taken by valueFor() and
        // does not reach this test.
        if (!argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("-")) {
            given.positional << argument;
            continue;
        }
        const bool twoDashes = argument.startsWith(QLatin1String("--"));
        const QString word = argument.mid(twoDashes ? 2 : 1);
        const qsizetype equals = word.indexOf(QLatin1Char('='));
        // Without an equals sign the index is -1, for which left() returns the whole word.
        const QString name = word.left(equals);
        // The option as typed, dashes included but without its value, for messages: "--interval=5"
        // is 12 characters, its word 10, so two dashes are put before "interval".
        const QString spelt = argument.left(argument.size() - word.size()) + name;
        const QString attached = equals < 0 ? QString() : word.mid(equals + 1);
        bool qtValue = false;
        const Option *option = rowNamed(name);
        // The whole word is tried as a name before it is split into letters, so an option's full
        // name after one dash is not taken for a bundle.
        if (option || isQtOption(name, &qtValue)) {
            const bool takesValue = option ? option->kind != Option::Kind::Flag : qtValue;
            std::optional<QString> value;
            // The value of a Qt option is consumed too, though not stored; otherwise it would be
            // read as a stray argument.
            if (takesValue)
                value = valueFor(spelt, attached, equals >= 0, &i);
            else if (equals < 0)
                value = QString();
            else
                given.error = QStringLiteral("Unexpected value after '%1'.").arg(spelt);
            // Qt's options are Qt's to read.
            if (value && option)
                given.values[size_t(option - table)] << *value;
            continue;
        }
        // A word after one dash is a bundle only if its first letter is an option; otherwise the
        // message names the whole word and not a letter of it.
        if (twoDashes || !rowNamed(word.left(1))) {
            given.error = QStringLiteral("Unknown option '%1'.").arg(name);
            continue;
        }
        // Letters bundled after one dash; a value takes the rest of the word.
        for (qsizetype at = 0; at < word.size(); ++at) {
            // For "-qn3", q is a flag and is noted, then n takes the rest, "3", and ends the word.
            // For "-qn 3" the rest is empty, so valueFor() moves on to the next argument.
            const Option *letter = rowNamed(QStringView(word).mid(at, 1));
            if (!letter) {
                given.error =
                    QStringLiteral("Unknown option '%1' in '%2'.").arg(word.at(at)).arg(argument);
                break;
            }
            const size_t row = size_t(letter - table);
            if (letter->kind == Option::Kind::Flag) {
                given.values[row] << QString();
                continue;
            }
            const QString rest = word.mid(at + 1);
            if (const auto value =
                    valueFor(QStringLiteral("-") + word.at(at), rest, !rest.isEmpty(), &i))
                given.values[row] << *value;
            break;
        }
    }
    return given;
}

// `text` broken into lines of at most `width` characters, between words.
QStringList wrapped(const QString &text, qsizetype width)
{
    // Starting with one empty line keeps last() valid from the first word on. At width 10, "take a
    // timed shot" becomes "take a" and "timed shot", since 6 + 1 + 5 is over 10 and 5 + 1 + 4 is
    // not. A word longer than the width stays whole on its own line.
    QStringList lines{QString()};
    for (const QString &word : text.split(QLatin1Char(' '))) {
        if (!lines.last().isEmpty() && lines.last().size() + 1 + word.size() > width)
            lines << QString();
        if (!lines.last().isEmpty())
            lines.last() += QLatin1Char(' ');
        lines.last() += word;
    }
    return lines;
}

} // namespace

// The option as the texts show it; an empty `value` in the table means that there is nothing to
// write after the name.
QString Option::withValue() const
{
    return *value ? dashed(*this) + QLatin1Char(' ') + QLatin1String(value) : dashed(*this);
}

// The span looks into the static table, so it stays valid as long as the program runs.
std::span<const Option> CommandLine::options()
{
    return table;
}

QString CommandLine::usage()
{
    QString line = QStringLiteral("Usage: vistrel [") + withRole(Option::Role::Starts)->withValue();
    // Options that stand alone are collected first and appended after the loop, so the
    // alternatives follow the whole run form wherever their rows are in the table.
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

QString CommandLine::help()
{
    QStringList spelt;
    // The first pass finds the width of the option column: the longest entry plus two spaces. If
    // that entry has 30 characters, the column is 32 wide and the descriptions get 79 - 32 = 47.
    qsizetype column = 0;
    for (const Option &option : table) {
        // Four spaces stand where "-x, " would, so the long names line up.
        const QString shortForm = option.shortName ? QStringLiteral("-%1, ").arg(option.shortName)
                                                   : QStringLiteral("    ");
        spelt << QStringLiteral("  ") + shortForm + option.withValue();
        column = std::max(column, spelt.last().size() + 2);
    }
    QString text =
        usage() + QStringLiteral("\n"
                                 "Screenshot timer: takes a timed series of full-screen "
                                 "screenshots.\n"
                                 "Without options, opens the window to choose the interval, the "
                                 "number of\n"
                                 "shots and where they go.\n"
                                 "\n"
                                 "Options:\n");
    for (size_t i = 0; i < std::size(table); ++i) {
        // The help text of a Count or Seconds row needs the places %1 and %2 for its limits; the
        // texts of other kinds are used as they are.
        QString described = QString::fromLatin1(table[i].help);
        if (table[i].kind == Option::Kind::Count || table[i].kind == Option::Kind::Seconds)
            described = described.arg(table[i].low).arg(table[i].high);
        const QStringList lines = wrapped(described, helpWidth - column);
        text += spelt.at(qsizetype(i)).leftJustified(column) + lines.first() + QLatin1Char('\n');
        // The further lines of a description are indented to the column where its first line
        // began.
        for (qsizetype j = 1; j < lines.size(); ++j)
            text += QString(column, QLatin1Char(' ')) + lines.at(j) + QLatin1Char('\n');
    }
    return text +
           QStringLiteral(
               "\n"
               "One-letter options may be bundled, with their values attached: -qn3 -d0.5.\n"
               "\n"
               "Screenshots are named snap<number>.png (.jpg, .webp), with the next number\n"
               "that is free in all three, in $VISTREL_ROOT/ezxlocal/download/mystuff/snapshot/\n"
               "(the phone memory; the vistrel launcher leads it to ~/Pictures/Vistrel/), with\n"
               "--card in $VISTREL_ROOT/mmc/mmca1/snapshot/ (the memory card), with --output in\n"
               "the folder it names. SIGTERM, SIGINT, --stop and the Stop action of the\n"
               "progress notification end a run cleanly.\n"
               "\n"
               "The screen source is chosen for the display; VISTREL_SOURCE=") +
           SourceChoice::names().join(QLatin1Char('|')) +
           QStringLiteral(
               "\nforces one.\n"
               "\n"
               "Exit status: 0 when every screenshot was saved (also when a stopped run saved\n"
               "what it took) and when --stop ended every run; 1 when a screenshot was not\n"
               "saved, the last number could not be stored, no screenshot could be taken at\n"
               "all, or --stop found no run or one did not end; 2 on bad options, a bad\n"
               "VISTREL_ROOT or VISTREL_SOURCE, or --output - with standard output closed or\n"
               "a terminal.\n");
}

CommandLine CommandLine::parse(const QStringList &arguments)
{
    const Given given = givenIn(arguments);
    if (!given.error.isEmpty())
        return failure(given.error);
    if (!given.positional.isEmpty())
        return failure(QStringLiteral("unexpected argument '%1'").arg(given.positional.first()));
    // Tells whether a row's option was given at all, even with an empty value.
    const auto isSet = [&given](size_t row) { return !given.values[row].isEmpty(); };

    CommandLine line;
    // Help and version win over everything else, as with most programs.
    for (size_t i = 0; i < std::size(table); ++i) {
        if (table[i].role != Option::Role::Info || !isSet(i))
            continue;
        // If both are given, the row that comes first in the table wins. An Info row not called
        // "help" is treated as the version.
        if (qstrcmp(table[i].name, "help") == 0) {
            line.action = Action::Help;
            line.text = help();
        } else {
            line.action = Action::Version;
            line.text = QStringLiteral("vistrel " VISTREL_VERSION "\n");
        }
        return line;
    }

    // Counts rows and not occurrences, so repeating an option that stands alone is accepted while
    // a second, different option is not. Qt's options are not in the table and do not count.
    QStringList named;
    const Option *alone = nullptr;
    for (size_t i = 0; i < std::size(table); ++i) {
        if (isSet(i)) {
            named << dashed(table[i]);
            alone = table[i].role == Option::Role::Alone ? &table[i] : alone;
        }
    }
    if (alone) {
        if (named.size() > 1)
            return failure(
                QStringLiteral("%1 takes no other option of Vistrel's").arg(dashed(*alone)));
        // An option that stands alone and is not "stop" lists the monitors, so another row with
        // this role needs a branch of its own here.
        line.action = qstrcmp(alone->name, "stop") == 0 ? Action::Stop : Action::ListMonitors;
        return line;
    }

    const Option *starts = withRole(Option::Role::Starts);
    // The option that starts a run also carries the number of shots; its presence decides whether
    // the WithRun options are allowed.
    const bool running = isSet(size_t(starts - table));
    for (size_t i = 0; i < std::size(table); ++i) {
        const Option &option = table[i];
        if (!isSet(i))
            continue;
        if (option.role == Option::Role::WithRun && !running)
            return failure(QStringLiteral("%1 goes with %2").arg(dashed(option), dashed(*starts)));
        // Flags leave before the check for repeated values, so "-qq" means the same as "-q".
        if (option.kind == Option::Kind::Flag)
            continue;
        const QStringList &values = given.values[i];
        if (values.size() > 1)
            return failure(QStringLiteral("%1 may be given once").arg(dashed(option)));
        // For Choice, Folder, Name and Region the kind alone picks the field that is filled. A
        // second row of one of these kinds would write to the same field as the first.
        if (option.kind == Option::Kind::Choice) {
            const std::optional<ImageFormat> format = ImageFormats::named(values.first());
            if (!format)
                return failure(
                    QStringLiteral("%1 wants one of %2, not '%3'")
                        .arg(dashed(option), QLatin1String(option.value), values.first()));
            line.format = *format;
            continue;
        }
        // A "-" passes here as it is; whether it suits the number of shots is checked at the end,
        // when that number is known.
        if (option.kind == Option::Kind::Folder) {
            if (values.first().isEmpty())
                return failure(QStringLiteral("%1 wants a folder, or - for standard output")
                                   .arg(dashed(option)));
            line.output = values.first();
            continue;
        }
        if (option.kind == Option::Kind::Name) {
            if (values.first().isEmpty())
                return failure(QStringLiteral("%1 wants a name").arg(dashed(option)));
            line.monitor = values.first();
            continue;
        }
        if (option.kind == Option::Kind::Region) {
            QString why;
            line.region = regionIn(option, values.first(), &why);
            if (line.region.isNull())
                return failure(why);
            continue;
        }
        // Count and Seconds remain, and here the option's name picks the field. A time is stored
        // in milliseconds: "--interval 0.5" gives 500. The narrowing to int relies on the row's
        // high limit fitting one, and a new row of these kinds needs a branch below.
        qint64 value = 0;
        QString why;
        if (!valueOf(option, values.first(), &value, &why))
            return failure(why);
        if (&option == starts)
            line.shots = int(value);
        else if (qstrcmp(option.name, "interval") == 0)
            line.intervalMs = value;
        else if (qstrcmp(option.name, "quality") == 0)
            line.quality = int(value);
    }
    // Combinations are checked after the loop, when the values have all been read, so the order of
    // the options on the command line and in the table does not matter.
    if (running) {
        line.action = Action::Run;
        // The rows looked up by name here must exist in the table: the result of rowNamed() is
        // used without a check for null.
        line.card = isSet(size_t(rowNamed(u"card") - table));
        line.quiet = isSet(size_t(rowNamed(u"quiet") - table));
        line.pointer = isSet(size_t(rowNamed(u"cursor") - table));
        if (!line.monitor.isEmpty() && !line.region.isNull())
            return failure(QStringLiteral("--monitor and --geometry name two parts of the "
                                          "desktop: give one"));
        line.skipUnchanged = isSet(size_t(rowNamed(u"skip-unchanged") - table));
        if (line.format == ImageFormat::Png && isSet(size_t(rowNamed(u"quality") - table)))
            return failure(QStringLiteral("--quality is for --type jpeg or webp: a PNG loses "
                                          "nothing"));
        if (line.card && !line.output.isEmpty())
            return failure(QStringLiteral("--card and --output name two places: give one"));
        // Standard output takes a single picture, so the number of shots must be exactly 1.
        if (line.output == QLatin1String("-") && line.shots != 1)
            return failure(QStringLiteral("--output - writes one screenshot to standard output, "
                                          "not %1")
                               .arg(line.shots));
    }
    // When no run was asked for, the action is still the one a new CommandLine starts with.
    return line;
}
