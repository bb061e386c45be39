// Maps to QMenu: items are QActions keyed by the toolkit's identifiers.
// QMenu already gives the handset behaviour for keys (Up/Down skip separators,
// Return/Enter choose, Escape closes) and for the mouse.
#include "ZOptionsMenu.h"

#include "ZStyle.h"

#include <QAction>

ZOptionsMenu::ZOptionsMenu(const QRect &, QWidget *parent, const char *name, unsigned int,
                           ZSkinService::WidgetClsID)
    : QMenu(parent)
{
    setObjectName(QString::fromLatin1(name));
    // Works on a copy of the menu's palette, so the roles not set here keep their colours.
    QPalette colours = palette();
    colours.setColor(QPalette::Window, ZStyle::panelBackground);
    colours.setColor(QPalette::WindowText, ZStyle::text);
    colours.setColor(QPalette::Text, ZStyle::text);
    colours.setColor(QPalette::Highlight, ZStyle::selection);
    colours.setColor(QPalette::HighlightedText, ZStyle::lightText);
    setPalette(colours);
}

ZOptionsMenu::~ZOptionsMenu() = default;

int ZOptionsMenu::add(QAction *action, int id, int index)
{
    // The map is sorted, so lastKey() is the highest identifier in use: after 3 and 7 the next is
    // 8, and gaps are not filled.
    if (id < 0)
        id = items.isEmpty() ? 0 : items.lastKey() + 1;
    // Deleting an action also takes it out of the menu. This has to come before actions() is read,
    // or the list would still hold the dead pointer and `index` would count it.
    delete items.value(id); // an identifier names one item
    items.insert(id, action);
    const QList<QAction *> current = actions();
    // Positions count separators too. With no action to go before, insertAction() appends, which
    // covers -1 and an index past the end.
    QAction *before = (index >= 0 && index < current.size()) ? current.at(index) : nullptr;
    insertAction(before, action);
    return id;
}

int ZOptionsMenu::insertItem(const QString &text, ZOptionsMenu *subMenu, const QPixmap *icon,
                             bool enabled, int id, int index)
{
    auto *action = new QAction(text, this);
    if (icon && !icon->isNull())
        action->setIcon(QIcon(icon->copy()));
    if (subMenu)
        action->setMenu(subMenu);
    action->setEnabled(enabled);
    return add(action, id, index);
}

// Separators draw on the same identifiers as items: after item 0, an automatic separator takes 1
// and the next item 2.
int ZOptionsMenu::insertSeparator(int id, int index)
{
    auto *action = new QAction(this);
    action->setSeparator(true);
    return add(action, id, index);
}

// `member` is a string made by SLOT() or SIGNAL(). The result is false for an unknown identifier
// or a failed connection. Replacing the item later drops its connections.
bool ZOptionsMenu::connectItem(int id, const QObject *receiver, const char *member)
{
    QAction *action = items.value(id);
    return action && connect(action, SIGNAL(triggered()), receiver, member);
}

QString ZOptionsMenu::text(int id) const
{
    const QAction *action = items.value(id);
    return action ? action->text() : QString();
}

QAction *ZOptionsMenu::item(int id) const
{
    return items.value(id);
}

void ZOptionsMenu::popupAbove(const QPoint &bottomLeft)
{
    const QSize size = sizeHint();
    QAction *first = nullptr;
    for (QAction *action : actions()) {
        if (!action->isSeparator() && action->isEnabled()) {
            first = action;
            break;
        }
    }
    // popup() takes a top-left corner, hence the subtraction: a bottom edge at y 300 and a height
    // of 120 give 180. `first` is null if no item can be chosen.
    popup(bottomLeft - QPoint(0, size.height()), first);
    setActiveAction(first);
}
