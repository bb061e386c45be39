// Maps to a non-editable QComboBox, given its height from the start so that
// its geometry is meaningful before it is shown (the items do not change it). Differs from the
// handset in that an out-of-range index is ignored instead of being the toolkit's undefined
// business.
#include "ZComboBox.h"

#include "ScreenForm.h"
#include "TouchScroll.h"
#include "ZStyle.h"

#include <QAbstractItemView>

#include <algorithm>

ZComboBox::ZComboBox(QWidget *parent, const char *name, bool) : QComboBox(parent)
{
    setObjectName(QString::fromLatin1(name));
    setEditable(false);
    // Its list lights the current row as the handset's other lists do.
    QPalette colours = palette();
    colours.setColor(QPalette::Highlight, ZStyle::selection);
    colours.setColor(QPalette::HighlightedText, ZStyle::lightText);
    setPalette(colours);
    view()->setPalette(colours);
    TouchScroll::grab(view());
    resize(sizeHint());
}

ZComboBox::~ZComboBox() = default;

void ZComboBox::insertItem(const QString &text, int index)
{
    QComboBox::insertItem(index < 0 ? count() : index, text);
}

void ZComboBox::setCurrentItem(int index)
{
    if (index >= 0 && index < count())
        setCurrentIndex(index);
}

int ZComboBox::currentItem() const
{
    return currentIndex();
}

void ZComboBox::showPopup()
{
    QComboBox::showPopup();
    if (!ScreenForm::phone())
        return;
    QWidget *list = view()->window();
    const QRect bounds(window()->mapToGlobal(QPoint(0, 0)), window()->size());
    QRect placed = list->geometry();
    placed.setSize(placed.size().boundedTo(bounds.size()));
    placed.moveTop(std::clamp(placed.top(), bounds.top(), bounds.bottom() + 1 - placed.height()));
    placed.moveLeft(std::clamp(placed.left(), bounds.left(), bounds.right() + 1 - placed.width()));
    if (placed == list->geometry())
        return;
    list->setGeometry(placed);
    view()->scrollTo(view()->currentIndex(), QAbstractItemView::PositionAtCenter);
}

int ZComboBox::getRowSpacing() const
{
    return 2;
}
