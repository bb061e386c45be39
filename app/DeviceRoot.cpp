/*
 * Puts each handset path under the folder named by VISTREL_ROOT, which is read from the
 * environment again on each call; with the variable unset or empty the paths stay as they are.
 */
#include "DeviceRoot.h"

#include "HandsetPaths.h"
#include "ProcessState.h"

#include <QFile>
#include <QFileInfo>

namespace DeviceRoot {

QString root()
{
    return QFile::decodeName(qgetenv("VISTREL_ROOT"));
}

QString path(const char *handsetPath)
{
    return root() + QString::fromUtf8(handsetPath);
}

bool check(QString *message)
{
    const QString folder = root();
    if (folder.isEmpty())
        return true;
    if (!QFileInfo(folder).isDir()) {
        *message = QStringLiteral("VISTREL_ROOT=%1 is not an existing folder").arg(folder);
        return false;
    }
    // The record file's path must fit, with its NUL, in the buffer that
    // holds it.
    if (QFile::encodeName(path(HandsetPaths::recordFile)).size() >= inifileSize) {
        *message =
            QStringLiteral("VISTREL_ROOT=%1 is too long: the paths below it must fit in %2 bytes")
                .arg(folder)
                .arg(inifileSize - 1);
        return false;
    }
    return true;
}

} // namespace DeviceRoot
