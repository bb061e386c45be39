#include "DeviceRoot.h"

#include "HandsetPaths.h"
#include "ProcessState.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>

namespace DeviceRoot {

QString root()
{
    const QByteArray raw = qgetenv("VISTREL_ROOT");
    const QString decoded = QFile::decodeName(raw);
    if (QFile::encodeName(decoded) == raw)
        return decoded;
    // A name that is no valid text in the locale's encoding (a Latin-1 name
    // under UTF-8) cannot be spelt in a QString. The folder is reached
    // through a descriptor opened on its bytes instead, kept for the process
    // and inherited by the programs it starts, for which the same path leads
    // to the same folder.
    static QByteArray openedFor;
    static QString throughDescriptor;
    if (openedFor != raw) {
        const int fd = ::open(raw.constData(), O_PATH | O_DIRECTORY);
        openedFor = raw;
        throughDescriptor =
            fd < 0 ? decoded : QStringLiteral("/proc/self/fd/") + QString::number(fd);
    }
    return throughDescriptor;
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
        *message = QStringLiteral("VISTREL_ROOT=%1 is not an existing folder")
                       .arg(QString::fromLocal8Bit(qgetenv("VISTREL_ROOT")));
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
