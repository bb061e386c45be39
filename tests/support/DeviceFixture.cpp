/*
 * Prepares a device root for a test by making its folders and pointing the global `inifile` at a
 * record path inside it. The other methods fill or read that root through the same paths and store
 * keys as the program, and captureStdout stands apart from it.
 */
#include "DeviceFixture.h"

#include "CaptureSettings.h"
#include "DeviceRoot.h"
#include "HandsetPaths.h"
#include "ProcessState.h"
#include "ZConfig.h"

#include <QDir>
#include <QTemporaryFile>

#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <unistd.h>

DeviceFixture::DeviceFixture()
{
    makeFolder(QStringLiteral("/ezxlocal/download/mystuff"));
    makeFolder(QString::fromLatin1(HandsetPaths::packFolder));
    const QByteArray record =
        QFile::encodeName(file(QString::fromLatin1(HandsetPaths::recordFile)));
    // At most 255 bytes are copied into the zeroed 256-byte buffer, so the path always ends in a
    // zero.
    std::memcpy(buffer, record.constData(), size_t(qMin<qsizetype>(record.size(), 255)));
    inifile = buffer;
}

DeviceFixture::~DeviceFixture()
{
    // `inifile` points into this object's buffer and must not outlive it.
    inifile = nullptr;
}

QString DeviceFixture::packFolder() const
{
    return file(QString::fromLatin1(HandsetPaths::packFolder));
}

void DeviceFixture::installShippedPacks() const
{
    const QDir shipped(QStringLiteral(VISTREL_SOURCE_DIR "/data/lng"));
    // QFile::copy does not overwrite, so a pack already written under a shipped name stays.
    for (const QString &name : shipped.entryList({QStringLiteral("*.lng")}, QDir::Files))
        QFile::copy(shipped.filePath(name), packFolder() + QLatin1Char('/') + name);
}

void DeviceFixture::writePack(const QString &name, const QByteArray &content) const
{
    writeFile(packFolder() + QLatin1Char('/') + name, content);
}

void DeviceFixture::setLanguage(const QString &pack) const
{
    ZConfig(file(QString::fromLatin1(HandsetPaths::store)), true)
        .writeEntry(QString::fromLatin1(StoreKeys::languageGroup),
                    QString::fromLatin1(StoreKeys::languageKey), pack);
}

QString DeviceFixture::storedLanguage() const
{
    return ZConfig(file(QString::fromLatin1(HandsetPaths::store)), false)
        .readEntry(QString::fromLatin1(StoreKeys::languageGroup),
                   QString::fromLatin1(StoreKeys::languageKey), QStringLiteral("(none)"));
}

void DeviceFixture::writeRecord(qint32 interval, qint32 times, qint32 savePath) const
{
    RecordFile::write(inifile, CaptureSettings{interval, times, savePath});
}

QStringList DeviceFixture::packsInFolderOrder() const
{
    QStringList names;
    if (DIR *dir = opendir(QFile::encodeName(packFolder()).constData())) {
        // readdir gives the folder's own order, where QDir would sort by name. The match is
        // anywhere in the name, so "a.lng.bak" counts too.
        while (dirent *entry = readdir(dir)) {
            if (std::strstr(entry->d_name, ".lng"))
                names << QString::fromUtf8(entry->d_name);
        }
        closedir(dir);
    }
    return names;
}

QByteArray captureStdout(const std::function<void()> &call)
{
    QTemporaryFile out;
    out.open();
    // Text buffered earlier must go to the old output before descriptor 1 is redirected, and what
    // `call` printed must be flushed before it is restored.
    std::fflush(stdout);
    const int saved = dup(1);
    dup2(out.handle(), 1);
    call();
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    // The writes through descriptor 1 moved the offset it shares with the file, so reading starts
    // again from the beginning.
    out.seek(0);
    return out.readAll();
}
