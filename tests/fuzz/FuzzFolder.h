/*
 * Gives a fuzzing process one scratch folder, made at first use and kept for later inputs, and
 * puts input bytes into files there.
 */
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdlib>
#include <unistd.h>

// A scratch folder for one fuzzing process, also its device root.
inline const QString &fuzzFolder()
{
    static const QString folder = [] {
        QByteArray name =
            QByteArray("/tmp/vistrel-fuzz-") + QByteArray::number(getpid()) + "-XXXXXX";
        // mkdtemp fills in the X's inside `name` itself, so VISTREL_ROOT below gets the finished
        // path.
        const QString made = QFile::decodeName(mkdtemp(name.data()));
        setenv("VISTREL_ROOT", name.constData(), 1);
        return made;
    }();
    return folder;
}

inline void writeInput(const QString &path, const uint8_t *data, size_t size)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(reinterpret_cast<const char *>(data), qint64(size));
}
