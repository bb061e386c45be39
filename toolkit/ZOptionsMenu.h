#pragma once

#include "ZSkinService.h"

#include <QMap>
#include <QMenu>

class QAction;

// The options menu behind a soft key: a column of items with icons, and
// separators, each item known by an identifier.
class ZOptionsMenu : public QMenu
{
    Q_OBJECT
public:
    ZOptionsMenu(const QRect &rect, QWidget *parent, const char *name = nullptr,
                 unsigned int flags = 0,
                 ZSkinService::WidgetClsID clsId = ZSkinService::clsZOptionsMenu);
    ~ZOptionsMenu() override;

    // Inserts an item at `index` (-1: at the end). The icon is copied, so the
    // caller may reuse or drop its pixmap afterwards.
    int insertItem(const QString &text, ZOptionsMenu *subMenu, const QPixmap *icon,
                   bool enabled = true, int id = -1, int index = -1);
    int insertSeparator(int id = -1, int index = -1);
    bool connectItem(int id, const QObject *receiver, const char *member);

    QString text(int id) const;
    QAction *item(int id) const;

    // Opens the menu so that its bottom-left corner is at `bottomLeft` (global
    // coordinates), with its first item highlighted.
    void popupAbove(const QPoint &bottomLeft);

private:
    // Registers `action` under `id` (-1: the next free one) at `index`.
    int add(QAction *action, int id, int index);

    QMap<int, QAction *> items;
};
