// Maps to a bar of two flat QPushButtons. A key with a menu opens it just above
// the bar, as the handset does, with its first item highlighted.
#include "ZSoftKey.h"

#include "ZOptionsMenu.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QStyle>

namespace {

// The selectors rely on names set in code: the constructor names the buttons key0 and key1, and
// setLeftKeyHighlighted() sets the "highlighted" property.
const char *const barStyle = R"(
ZSoftKey { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #3a3f45, stop:1 #1f2326); }
QPushButton { color: white; font-weight: bold; border: none; padding: 4px 8px; background: transparent; }
QPushButton:pressed { background: #2f6fb3; }
QPushButton[highlighted="true"] { color: #ffd75e; }
QPushButton#key0 { text-align: left; }
QPushButton#key1 { text-align: right; }
)";

} // namespace

ZSoftKey::ZSoftKey(const QString &, QWidget *parent, QWidget *receiver)
    : QWidget(parent), receiver(receiver)
{
    // Without this attribute a QWidget subclass does not paint the background its style sheet
    // gives it.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QString::fromLatin1(barStyle));
    setFixedHeight(28);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (int key = 0; key < 2; ++key) {
        keys[key] = new QPushButton(this);
        keys[key]->setObjectName(QStringLiteral("key%1").arg(key));
        // A click on a key leaves the keyboard focus where it was.
        keys[key]->setFocusPolicy(Qt::NoFocus);
        row->addWidget(keys[key], 1);
        connect(keys[key], &QPushButton::clicked, this, [this, key] { press(key); });
    }
}

ZSoftKey::~ZSoftKey() = default;

QPushButton *ZSoftKey::button(int key) const
{
    // The one range check on key numbers: the other methods ask here before they index `keys` or
    // `menus`.
    return (key == 0 || key == 1) ? keys[key] : nullptr;
}

void ZSoftKey::setText(int key, const QString &text, int)
{
    if (QPushButton *b = button(key))
        b->setText(text);
}

QString ZSoftKey::text(int key) const
{
    const QPushButton *b = button(key);
    return b ? b->text() : QString();
}

void ZSoftKey::setClickedSlot(int key, const QObject *target, const char *slot)
{
    if (!button(key))
        return;
    // Connections add up: a second call for the same key leaves the earlier slot connected as
    // well.
    connect(this, key == 0 ? SIGNAL(leftClicked()) : SIGNAL(rightClicked()), target, slot);
}

void ZSoftKey::setOptMenu(int key, ZOptionsMenu *menu)
{
    // A null menu makes press() emit the key's signal again.
    if (button(key))
        menus[key] = menu;
}

ZOptionsMenu *ZSoftKey::optMenu(int key) const
{
    return button(key) ? menus[key] : nullptr;
}

void ZSoftKey::press(int key)
{
    QPushButton *b = button(key);
    if (!b)
        return;
    // A menu takes the press whole, so slots from setClickedSlot() do not run.
    if (ZOptionsMenu *menu = menus[key]) {
        QWidget *screen = receiver ? receiver : window();
        // The screen's left edge and the bar's top: with the bar at the bottom of a screen 320
        // high, y is 320 - 28 = 292. mapTo() needs `screen` to be an ancestor of the bar.
        menu->popupAbove(screen->mapToGlobal(QPoint(0, mapTo(screen, QPoint(0, 0)).y())));
        return;
    }
    if (key == 0)
        emit leftClicked();
    else
        emit rightClicked();
}

void ZSoftKey::setLeftKeyHighlighted(bool on)
{
    keys[0]->setProperty("highlighted", on);
    // Qt does not evaluate property selectors again when a property changes; polishing anew
    // applies the colour.
    keys[0]->style()->unpolish(keys[0]);
    keys[0]->style()->polish(keys[0]);
}
