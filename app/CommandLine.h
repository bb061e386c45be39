#pragma once

#include <QString>
#include <QStringList>

// What the command line asks for. Without options the window opens; Qt's own
// options (-platform, -display, ...) are left to Qt in every case.
struct CommandLine
{
    enum class Action
    {
        Window,  // no option of ours: the screen, as on the handset
        Run,     // --shots N [--interval S] [--card]: a series without the window
        Stop,    // --stop: end the runs in progress on this device root
        Help,    // --help: `text` is the help
        Version, // --version: `text` is the version line
        Error,   // bad or unknown options: `text` says what is wrong
    };

    Action action = Action::Window;
    int shots = 0;
    int interval = 5;
    bool card = false;
    QString text;

    // `arguments` as main() got them, argument 0 first.
    static CommandLine parse(const QStringList &arguments);

    static const char usage[];
    static const char help[];
};
