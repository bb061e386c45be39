#pragma once

#include "TempRoot.h"

#include <QStringList>

#include <functional>

// A device root with a memory card, the shipped packs (or chosen ones) and a
// record path in `inifile`, as main() would set it up.
class DeviceFixture : public TempRoot
{
public:
    DeviceFixture();
    ~DeviceFixture();

    QString packFolder() const;
    void installShippedPacks() const;
    void writePack(const QString &name, const QByteArray &content) const;
    void setLanguage(const QString &pack) const;
    QString storedLanguage() const;
    void writeRecord(qint32 interval, qint32 times, qint32 savePath) const;
    // The pack folder's entries that contain ".lng", in the order the folder
    // yields them.
    QStringList packsInFolderOrder() const;

private:
    char buffer[256] = {};
};

// Runs `call` with standard output going to a file, and returns what it wrote.
QByteArray captureStdout(const std::function<void()> &call);
