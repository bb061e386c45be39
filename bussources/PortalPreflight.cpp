/*
 * Works out what a run has to do before its first screenshot, from the desktop's name, the answer
 * kept in the permission store and the portal backends installed. backendFolders() tells where to
 * look, backendDesktops() reads the backend files there, and step() weighs the resulting list
 * together with the stored answer. Nothing is kept between calls: the environment and the files
 * are read anew each time.
 */
#include "PortalPreflight.h"

#include "DesktopList.h"

#include <QDir>
#include <QFile>
#include <QHash>

namespace PortalPreflight {

namespace {

// The desktops whose portal backends take screenshots without asking, and
// the package that brings the backend.
struct Served
{
    const char *desktop, *package;
};
constexpr Served served[] = {
    {"KDE", "xdg-desktop-portal-kde"},     {"sway", "xdg-desktop-portal-wlr"},
    {"wlroots", "xdg-desktop-portal-wlr"}, {"Hyprland", "xdg-desktop-portal-hyprland"},
    {"river", "xdg-desktop-portal-wlr"},   {"Wayfire", "xdg-desktop-portal-wlr"},
};

const QString screenshotBackend = QStringLiteral("org.freedesktop.impl.portal.Screenshot");

} // namespace

Stored fromValues(const QStringList &values)
{
    // value(0) gives an empty string for an empty list, which ends as Unknown, like any word other
    // than the two below.
    const QString first = values.value(0);
    if (first == QLatin1String("yes"))
        return Stored::Yes;
    if (first == QLatin1String("no"))
        return Stored::No;
    return Stored::Unknown;
}

bool asks(const QString &desktop)
{
    return DesktopList::names(desktop, QStringLiteral("GNOME"));
}

QStringList backendFolders()
{
    // The portal reads this folder alone where it is set; newer portals read
    // the data folders too, which holds the older ones' place.
    const QString own = qEnvironmentVariable("XDG_DESKTOP_PORTAL_DIR");
    if (!own.isEmpty())
        return {own};
    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dataDirs.isEmpty())
        dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    QStringList folders;
    // Empty parts are skipped: "/a::/b" would otherwise also yield "/xdg-desktop-portal/portals"
    // at the root.
    for (const QString &data : dataDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        folders << data + QStringLiteral("/xdg-desktop-portal/portals");
    const QString packaged = QStringLiteral("/usr/share/xdg-desktop-portal/portals");
    if (!folders.contains(packaged))
        folders << packaged;
    return folders;
}

QStringList backendDesktops(const QStringList &folders)
{
    QStringList desktops;
    for (const QString &folder : folders) {
        const QDir dir(folder);
        for (const QString &name : dir.entryList({QStringLiteral("*.portal")}, QDir::Files)) {
            QFile file(dir.filePath(name));
            if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
                continue;
            // Keys of the group [portal], with lists split by ';'.
            QHash<QString, QStringList> keys;
            // Keys count only after a [portal] line and until the next group's header, so the same
            // key in another group cannot replace them.
            bool inPortal = false;
            for (const QByteArray &raw : file.readAll().split('\n')) {
                const QString line = QString::fromUtf8(raw).trimmed();
                if (line.startsWith(QLatin1Char('[')))
                    inPortal = line == QLatin1String("[portal]");
                else if (inPortal && line.contains(QLatin1Char('=')))
                    keys.insert(line.section(QLatin1Char('='), 0, 0).trimmed(),
                                line.section(QLatin1Char('='), 1)
                                    .trimmed()
                                    .split(QLatin1Char(';'), Qt::SkipEmptyParts));
            }
            // A file without Interfaces yields an empty list here and adds nothing. The lists were
            // split at ';' with empty parts dropped, so "UseIn=KDE;" adds just "KDE".
            if (keys.value(QStringLiteral("Interfaces")).contains(screenshotBackend))
                desktops << keys.value(QStringLiteral("UseIn"));
        }
    }
    // Several backends may name the same desktop, and a file may be found in more than one folder.
    desktops.removeDuplicates();
    return desktops;
}

QString backendPackage(const QString &desktop)
{
    // The first row that matches wins, so the table's order decides for a desktop with several
    // names.
    for (const Served &one : served) {
        if (DesktopList::names(desktop, QLatin1String(one.desktop)))
            return QLatin1String(one.package);
    }
    return QString();
}

bool hasBackend(const QString &desktop, const QStringList &backends)
{
    for (const QString &one : backends) {
        if (DesktopList::names(desktop, one))
            return true;
    }
    return false;
}

Step step(const QString &desktop, Stored stored, const QStringList &backends)
{
    // Both conditions are needed to shoot at once: "KDE" with a backend for "KDE" gives Shoot,
    // "KDE" with none gives TryFirst, and a desktop outside the table gives TryFirst whatever is
    // installed.
    if (!asks(desktop))
        return !backendPackage(desktop).isEmpty() && hasBackend(desktop, backends) ? Step::Shoot
                                                                                   : Step::TryFirst;
    switch (stored) {
    case Stored::Yes:
        return Step::Shoot;
    case Stored::No:
        return Step::Refused;
    case Stored::Unknown:
        break;
    }
    // Reached only for Unknown, on a desktop that asks.
    return Step::AskFirst;
}

} // namespace PortalPreflight
