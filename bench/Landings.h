#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace Bench {

// When the files of a whole run land in their folder, and when the alert's
// stand-in that follows each says it ended: monotonic ms.
struct Landings
{
    QList<double> landed;
    QList<double> alertEnded;
};

// Runs `program` with `args` to its end, pinned to the first core of this
// thread's with `oneCore`, and watches `folder` for the files it names
// there (a rename or link into place, the moment a file lands). The alert's
// stand-in appends "START END" (wall-clock ns) to `alertLog` each time it
// plays. `landed` is called as each file lands. False, with the reason in
// `why`, when the run or the watch failed.
bool watchLandings(const QString &program, const QStringList &args, const QString &folder,
                   const QString &alertLog, bool oneCore, const std::function<void()> &landed,
                   Landings *landings, QString *why);

} // namespace Bench
