// Maps to a bar of two flat QPushButtons. A key with a menu opens it just above
// the bar, as the handset does, with its first item highlighted.
#include "ZSoftKey.h"

#include "ZOptionsMenu.h"
#include "ZStyle.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>

namespace {

constexpr char highlightedProperty[] = "highlighted";

// A key of the bar: text without a frame, at the key's own side of the bar,
// lit while pressed and coloured while highlighted.
class SoftKeyButton : public QPushButton
{
public:
    SoftKeyButton(Qt::Alignment side, QWidget *parent) : QPushButton(parent), side(side) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        if (isDown())
            painter.fillRect(rect(), QColor(ZStyle::selection));
        const bool highlighted = property(highlightedProperty).toBool();
        painter.setPen(QColor(highlighted ? ZStyle::keyHighlighted : ZStyle::lightText));
        painter.drawText(rect().adjusted(8, 4, -8, -4), int(side | Qt::AlignVCenter), text());
    }

private:
    Qt::Alignment side;
};

} // namespace

ZSoftKey::ZSoftKey(const QString &, QWidget *parent, QWidget *receiver)
    : QWidget(parent), receiver(receiver)
{
    setFixedHeight(ZStyle::softKeyHeight());
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (int key = 0; key < 2; ++key) {
        keys[key] = new SoftKeyButton(key == 0 ? Qt::AlignLeft : Qt::AlignRight, this);
        keys[key]->setObjectName(QStringLiteral("key%1").arg(key));
        keys[key]->setFocusPolicy(Qt::NoFocus);
        row->addWidget(keys[key], 1);
        connect(keys[key], &QPushButton::clicked, this, [this, key] { press(key); });
    }
}

ZSoftKey::~ZSoftKey() = default;

// The font changes with the screens' scale on a phone; the bar's height
// goes with it.
void ZSoftKey::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        setFixedHeight(ZStyle::softKeyHeight());
}

QPushButton *ZSoftKey::button(int key) const
{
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
    connect(this, key == 0 ? SIGNAL(leftClicked()) : SIGNAL(rightClicked()), target, slot);
}

void ZSoftKey::setOptMenu(int key, ZOptionsMenu *menu)
{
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
    if (ZOptionsMenu *menu = menus[key]) {
        QWidget *screen = receiver ? receiver : window();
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
    keys[0]->setProperty(highlightedProperty, on);
    keys[0]->update();
}

void ZSoftKey::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    ZStyle::paintGradient(painter, rect(), ZStyle::barTop, ZStyle::barBottom);
}
