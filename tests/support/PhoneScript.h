#pragma once

#include "HeadlessDesktop.h"

#include <QByteArrayList>
#include <QJsonObject>
#include <QRect>

// A script run on a phone shell (phone-session, plasma-mobile-session), with
// the installed tree as $0, the session's folder as $1 and phone-drive as
// $2; the program's standard error goes to $1/err. Failure messages are cut
// short: what the phone showed and said is told after a failure, as this
// goes out of scope.
struct PhoneScript
{
    PhoneScript(HeadlessDesktop &phone, const QString &script, QStringList environment,
                int timeoutMs);
    ~PhoneScript();

    const ProgramRun run;
    const QByteArray log;
};

// Script lines that go through the program's screens with taps and keys:
// its options menu with each of its first rows lit, a picker's list, the
// language dialog and the About screen. $d is phone-drive; they print the
// lines "row", "popup row", "language" and "about" that verifyTargets()
// reads, and leave the main screen shown.
extern const QString phoneTour;
// Script lines that start the program and wait for its window, then print
// its main screen's windows as the line "main". $d is phone-drive, $app the
// program.
extern const QString phoneStart;
// Script lines that tap each row of each list: the pickers' lists, the
// language dialog's. They print a line "chose" and JSON for each row, which
// verifyRows() reads, and "language shown" once the dialog shows.
extern const QString phoneRows;
// The main screen's one window, as a script printed it with phoneStart;
// empty where it printed none or more than one.
QRect mainWindow(const QByteArray &out);
// Checks what a script printed with phoneRows: every row of every list
// was in a finger's reach inside `window`, the main screen's place, and a
// tap on it chose it.
void verifyRows(const QByteArray &out, const QRect &window);
// Checks what a script printed with phoneTour and a "main" line (the main
// screen's windows): every control of each screen and each lit row is at
// least a finger's height, a list's scroll bar is none or a finger's breadth
// across, and all is inside `window`, the main screen's place in
// its own coordinates, which each dialog covers. Says the sizes it saw.
void verifyTargets(const QByteArray &out, const QRect &window);

// The lines of `out` that start with `what` and a space, without them.
QByteArrayList said(const QByteArray &out, const QByteArray &what);
// A rectangle as phone-drive prints it: JSON with x, y, width and height,
// or four numbers "X Y WIDTH HEIGHT" (empty where there are not four).
QRect rectOf(const QJsonObject &object);
QRect rectOf(const QByteArray &numbers);
