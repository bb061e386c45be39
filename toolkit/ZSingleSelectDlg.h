#pragma once

#include <QDialog>

class QListWidget;
class ZSoftKey;

// A modal list of which one entry is marked: Up/Down move the mark, Return or
// the left soft key confirms, Escape or the right soft key closes.
class ZSingleSelectDlg : public QDialog
{
    Q_OBJECT
public:
    ZSingleSelectDlg(const QString &title, const QString &subtitle, QWidget *parent = nullptr,
                     const char *name = nullptr, bool modal = true, unsigned int flags = 0,
                     unsigned int flags2 = 0);
    ~ZSingleSelectDlg() override;

    void addItemsList(const QStringList &items);
    // The marked entry's position, or -1 when the list is empty.
    int getCheckedItemIndex() const;
    QListWidget *listWidget() const { return entries; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void mark(int row);

    QListWidget *entries;
    ZSoftKey *keys;
};
