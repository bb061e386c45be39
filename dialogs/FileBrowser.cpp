/*
 * Shows one folder at a time as rows of an icon and a name, folders before files. setDir() fills
 * the rows and records the folder in currentDir; the handlers join that to a row's name to get a
 * path, so rows and currentDir have to change together. Highlighting reports whether a file is
 * picked, while selecting or clicking a folder row lists that folder instead.
 */
#include "FileBrowser.h"

#include "RES_ICON_Reader.h"
#include "ZListBoxItem.h"

#include <QDir>
#include <QFileInfo>

#include <memory>

namespace {
const char folderIcon[] = "FMMS_Personal_Folder_S.gif";
const char fileIcon[] = "FMMS_Personal_File_S.gif";
} // namespace

FileBrowser::FileBrowser(const QString &filter, QString format, QWidget *parent, unsigned int flags,
                         ZSkinService::WidgetClsID clsId)
    : ZListBox(format, parent, flags, clsId)
{
    pickedPath = QLatin1String("");
    // Has to be set before setDir(), which reads it.
    nameFilter = filter;
    setDir(QDir::currentPath());
    // Made after the first listing, so its rows reach none of the handlers.
    connect(this, SIGNAL(highlighted(int)), this, SLOT(itemHighlighted(int)));
    connect(this, SIGNAL(selected(int)), this, SLOT(itemSelected(int)));
    connect(this, SIGNAL(clicked(ZListBoxItem *)), this, SLOT(itemClicked(ZListBoxItem *)));
}

FileBrowser::~FileBrowser() = default;

void FileBrowser::addRow(const QString &name, const QPixmap &icon, int index)
{
    // The name goes into sub-item 1, where pathOf() reads it back. release() gives the row up to
    // the list.
    auto row = std::make_unique<ZListBoxItem>(this, QStringLiteral("%I%M"));
    row->setPixmap(0, icon);
    row->appendSubItem(1, name, false, nullptr);
    insertItem(row.release(), index, true);
}

// The old rows go first, so a folder that can't be read leaves the list empty and currentDir as it
// was.
void FileBrowser::setDir(const QString &path)
{
    const RES_ICON_Reader icons;
    clear();
    // Folders are listed whatever the name filter says: Qt 6 spells the
    // toolkit's "match all folders" as the AllDirs filter.
    QDir dir(path, nameFilter, QDir::Name | QDir::IgnoreCase, QDir::AllEntries);
    dir.setFilter(QDir::AllDirs | QDir::Hidden);
    // Qt 6's isReadable() also holds for a readable plain file; only a
    // folder that can be read counts.
    if (!dir.exists() || !dir.isReadable())
        return;

    bool addParentRow = true;
    // Captures dir by reference, so each pass lists by the filter set just before it.
    const auto listPass = [&](const char *icon) {
        QStringList names = dir.entryList();
        // Capitals come before small letters: "Zoo" stands above "apple".
        names.sort(); // by character codes: the listing's own order is not kept
        const QPixmap pixmap = icons.getIcon(QString::fromLatin1(icon), false);
        for (const QString &name : std::as_const(names)) {
            if (name == QLatin1String("."))
                continue;
            if (name == QLatin1String(".."))
                addParentRow = false;
            addRow(name, pixmap, -1);
        }
    };
    listPass(folderIcon);
    dir.setFilter(QDir::Files | QDir::Hidden);
    listPass(fileIcon);

    // The canonical path keeps ".." from piling up: choosing it in /a/b passes /a/b/.. and stores
    // /a.
    currentDir = dir.canonicalPath();
    if (addParentRow && currentDir != QLatin1String("/") && currentDir.size() > 1)
        addRow(QStringLiteral(".."), icons.getIcon(QString::fromLatin1(folderIcon), false), 0);
}

QString FileBrowser::pathOf(const ZListBoxItem *row, bool full) const
{
    return currentDir + QLatin1Char('/') + row->getSubItemText(1, 0, full);
}

void FileBrowser::itemHighlighted(int index)
{
    const ZListBoxItem *row = item(index);
    if (!row)
        return;
    const QString path = pathOf(row, true);
    // Rows don't record their kind, so the disk is asked; a file deleted since the listing counts
    // as not picked.
    if (QFileInfo(path).isFile()) {
        pickedPath = path;
        emit picked(path);
        emit isFilePicked(true);
    } else {
        pickedPath = QLatin1String("");
        emit isFilePicked(false);
    }
}

void FileBrowser::itemSelected(int index)
{
    const ZListBoxItem *row = item(index);
    if (!row)
        return;
    // Built before clear(), as the row can't be relied on afterwards.
    const QString path = pathOf(row, false);
    const QFileInfo info(path);
    if (info.isDir()) {
        clear();
        setDir(path);
    } else if (info.isFile()) {
        pickedPath = path;
    }
}

void FileBrowser::itemClicked(ZListBoxItem *row)
{
    if (!row)
        return;
    const QString path = pathOf(row, false);
    if (QFileInfo(path).isDir())
        setDir(path);
}
