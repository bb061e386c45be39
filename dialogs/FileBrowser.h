#pragma once

#include "ZListBox.h"

// One folder of the file system as a list: its sub-folders, then its files
// that match a name filter, each with an icon. Opening folder rows walks the
// tree; highlighting a file row picks it.
class FileBrowser : public ZListBox
{
    Q_OBJECT
public:
    FileBrowser(const QString &filter, QString format, QWidget *parent, unsigned int flags,
                ZSkinService::WidgetClsID clsId);
    ~FileBrowser() override;

    // Lists `path`; when it can be read, its canonical path becomes the
    // current folder. Otherwise the list is left empty and nothing else changes.
    void setDir(const QString &path);

    QString getCurrentDir() const { return currentDir; }
    QString getPickedPath() const { return pickedPath; }

signals:
    void picked(const QString &path);
    void isFilePicked(bool picked);

private slots:
    void itemHighlighted(int index);
    void itemSelected(int index);
    void itemClicked(ZListBoxItem *item);

private:
    void addRow(const QString &name, const QPixmap &icon, int index);
    QString pathOf(const ZListBoxItem *row, bool full) const;

    QString nameFilter;
    QString currentDir;
    QString pickedPath;
};
