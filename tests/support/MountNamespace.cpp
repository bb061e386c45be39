/*
 * Finds out by trying: runs `true` in a private mount namespace through unshare.
 */
#include "MountNamespace.h"

#include <QProcess>

QString mountNamespaceRefused()
{
    QProcess probe;
    probe.start(QStringLiteral("unshare"), {"--mount", "--propagation", "private", "true"});
    if (probe.waitForFinished(20000) && probe.exitCode() == 0)
        return QString();
    // An unshare that did not start wrote nothing; then QProcess's own error is told.
    const QString said = QString::fromLocal8Bit(probe.readAllStandardError()).trimmed();
    return QStringLiteral("no mount namespace here: %1")
        .arg(said.isEmpty() ? probe.errorString() : said);
}
