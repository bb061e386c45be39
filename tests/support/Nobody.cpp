/*
 * The effective user id decides everything here: as root, commands get a setpriv prefix and files
 * change owner through lchown; as another user, both helpers do nothing.
 */
#include "Nobody.h"

#include <QDirIterator>
#include <QFile>

#include <unistd.h>

namespace {

constexpr uid_t nobody = 65534;

} // namespace

namespace Nobody {

bool asRoot()
{
    return geteuid() == 0;
}

QStringList prefix()
{
    if (!asRoot())
        return {};
    return {QStringLiteral("setpriv"), QStringLiteral("--reuid=%1").arg(nobody),
            QStringLiteral("--regid=%1").arg(nobody), QStringLiteral("--clear-groups")};
}

void give(const QString &path, bool recursive)
{
    if (!asRoot())
        return;
    // `path` itself comes first, so without `recursive` it alone changes owner. A failure warns
    // and the rest still follow.
    QStringList all{path};
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (recursive && it.hasNext())
        all << it.next();
    for (const QString &one : all) {
        if (lchown(QFile::encodeName(one).constData(), nobody, nobody) != 0)
            qWarning("cannot give %s to nobody", qPrintable(one));
    }
}

} // namespace Nobody
