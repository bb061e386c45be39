// Maps to a QListWidgetItem whose icon is field 0 and whose text is the first
// line of every text field, joined by blanks.
#include "ZListBoxItem.h"

ZListBoxItem::ZListBoxItem(ZListBox *, const QString &format) : layout(format) {}

ZListBoxItem::~ZListBoxItem() = default;

void ZListBoxItem::setPixmap(int field, const QPixmap &pixmap)
{
    if (field == 0)
        setIcon(QIcon(pixmap));
}

void ZListBoxItem::appendSubItem(int field, const QString &text, bool, const QPixmap *)
{
    if (field < 0)
        return;
    while (texts.size() <= field)
        texts.append(QStringList());
    texts[field].append(text);
    refresh();
}

QString ZListBoxItem::getSubItemText(int field, int line, bool) const
{
    return texts.value(field).value(line);
}

void ZListBoxItem::refresh()
{
    QStringList shown;
    for (const QStringList &lines : std::as_const(texts)) {
        if (!lines.isEmpty())
            shown.append(lines.first());
    }
    setText(shown.join(QLatin1Char(' ')));
}
