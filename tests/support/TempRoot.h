#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// A device root in a temporary folder, set as VISTREL_ROOT while it lives.
class TempRoot
{
public:
    TempRoot();
    ~TempRoot();

    QString path() const { return dir.path(); }
    // `handsetPath` below the root, e.g. file("/ezxlocal/.snapdat").
    QString file(const QString &handsetPath) const { return dir.path() + handsetPath; }
    // Creates the folder `handsetPath` (and its parents) below the root.
    void makeFolder(const QString &handsetPath) const;

    static QByteArray readFile(const QString &path);
    static void writeFile(const QString &path, const QByteArray &data);

private:
    QTemporaryDir dir;
    QByteArray previous;
    bool hadPrevious;
};
