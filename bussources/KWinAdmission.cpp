#include "KWinAdmission.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>

namespace KWinAdmission {

namespace {

// The path of the program that the entry `path` starts, where it is one.
QString execOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith("Exec="))
            return QString::fromUtf8(line.mid(5)).section(QLatin1Char(' '), 0, 0);
    }
    return QString();
}

} // namespace

QString entryOf(const QString &program)
{
    return QDir::cleanPath(QFileInfo(program).path() +
                           QStringLiteral("/" VISTREL_ENTRY_FROM_PROGRAM));
}

QStringList dataFolders(const QStringList &environment)
{
    QHash<QString, QString> values;
    for (const QString &line : environment)
        values.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1));
    QString home = values.value(QStringLiteral("XDG_DATA_HOME"));
    if (home.isEmpty())
        home = values.value(QStringLiteral("HOME")) + QStringLiteral("/.local/share");
    QString dirs = values.value(QStringLiteral("XDG_DATA_DIRS"));
    if (dirs.isEmpty())
        dirs = QStringLiteral("/usr/local/share:/usr/share");
    return QStringList{home} + dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts);
}

QStringList environmentOf(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/environ").arg(pid));
    if (pid <= 0 || !file.open(QIODevice::ReadOnly))
        return QProcessEnvironment::systemEnvironment().toStringList();
    QStringList environment;
    for (const QByteArray &one : file.readAll().split('\0'))
        environment << QString::fromLocal8Bit(one);
    return environment;
}

QString refusal(const QString &interface, const QString &program, const QString &entry,
                const QStringList &folders)
{
    const QString rule = QStringLiteral("KWin lets in only programs whose desktop entry names %1 "
                                        "in X-KDE-DBUS-Restricted-Interfaces")
                             .arg(interface);
    // The entry KWin reads: the first of its folders that has one of the name.
    const QString name = QFileInfo(entry).fileName();
    QString seen;
    for (const QString &folder : folders) {
        const QString path = folder + QStringLiteral("/applications/") + name;
        if (QFileInfo::exists(path)) {
            seen = path;
            break;
        }
    }
    if (seen.isEmpty() && execOf(entry) != program)
        return QStringLiteral("%1, and none names %2").arg(rule, program);
    if (seen.isEmpty()) {
        const QString share = QDir::cleanPath(QFileInfo(entry).path() + QStringLiteral("/.."));
        return QStringLiteral("%1; Vistrel's entry %2 names %3, but KWin reads entries only "
                              "from its data folders (%4), and %5 is none of them: install "
                              "Vistrel with the prefix /usr/local or ~/.local, or add %5 to "
                              "XDG_DATA_DIRS of the desktop session and log in again")
            .arg(rule, entry, program, folders.join(QStringLiteral(", ")), share);
    }
    const QString named = execOf(seen);
    if (named != program)
        return QStringLiteral("%1; the entry KWin reads, %2, names %3, not %4: start the "
                              "Vistrel it names, or install this one in its place")
            .arg(rule, seen, named, program);
    return QStringLiteral("%1; %2 names %3, yet KWin did not let it in").arg(rule, seen, program);
}

} // namespace KWinAdmission
