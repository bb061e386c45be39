// Maps to a non-editable QComboBox, given its height from the start so that
// its geometry is meaningful before it is shown (the items do not change it). Differs from the
// handset in that an out-of-range index is ignored instead of being the toolkit's undefined
// business.
#include "ZComboBox.h"

#include "ZStyle.h"

#include <QAbstractItemView>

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

int ZComboBox::getRowSpacing() const
{
    return 2;
}
