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

// The lines of `out` that start with `what` and a space, without them.
QByteArrayList said(const QByteArray &out, const QByteArray &what);
// A rectangle as phone-drive prints it: JSON with x, y, width and height,
// or four numbers "X Y WIDTH HEIGHT" (empty where there are not four).
QRect rectOf(const QJsonObject &object);
QRect rectOf(const QByteArray &numbers);
