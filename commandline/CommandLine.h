#pragma once

#include "ImageFormat.h"

#include <QRect>
#include <QString>
#include <QStringList>

#include <span>

// What the command line asks for. Without options the window opens; Qt's own
// options (-platform, -display, ...) are left to Qt in every case. The
// options are declared once, in CommandLineOptions.def.
struct CommandLine
{
    enum class Action
    {
        Window,       // no option of ours: the screen, as on the handset
        Run,          // --shots N [...]: a series without the window
        Stop,         // --stop: end the runs in progress on this device root
        ListMonitors, // --list-monitors: the desktop's monitors
        Help,         // --help: `text` is the help
        Version,      // --version: `text` is the version line
        Error,        // bad or unknown options: `text` says what is wrong
    };

    // One option, as its row declares it.
    struct Option
    {
        enum class Kind
        {
            Flag,
            Count,
            Seconds,
            Folder,
            Name,
            Region,
            Choice,
        };
        enum class Role
        {
            Starts,
            WithRun,
            Alone,
            Info,
        };
        const char *name;
        char shortName;    // 0 for none
        const char *alias; // another long name, or ""
        const char *value;
        Kind kind;
        qint64 low, high;
        Role role;
        const char *help;

        // "--name" with its value's name: "--shots N".
        QString withValue() const;
    };
    static std::span<const Option> options();

    Action action = Action::Window;
    int shots = 0;
    qint64 intervalMs = 5000;
    bool card = false;
    bool quiet = false;
    QString output;  // --output's folder, "-" for standard output
    QString monitor; // --monitor's name, or empty
    QRect region;    // --geometry's region of the desktop, or null
    bool pointer = false;
    ImageFormat format = ImageFormat::Png;
    int quality = ImageFormats::defaultQuality;
    bool skipUnchanged = false;
    QString text;

    // `arguments` as main() got them, argument 0 first.
    static CommandLine parse(const QStringList &arguments);

    static QString usage();
    static QString help();
};
