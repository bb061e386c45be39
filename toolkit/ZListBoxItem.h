#pragma once

#include <QListWidgetItem>
#include <QPixmap>
#include <QStringList>

class ZListBox;

// A row of a list box, laid out by a format: "%I%M" is an icon in field 0 and
// text in field 1. Text fields may hold several lines.
class ZListBoxItem : public QListWidgetItem
{
public:
    ZListBoxItem(ZListBox *list, const QString &format);
    ~ZListBoxItem() override;

    void setPixmap(int field, const QPixmap &pixmap);
    void appendSubItem(int field, const QString &text, bool elide = false,
                       const QPixmap *pixmap = nullptr);
    // Line `line` of text field `field`; `full` is accepted for the toolkit's
    // sake (texts are never shortened here).
    QString getSubItemText(int field, int line, bool full = true) const;
    QString format() const { return layout; }

private:
    void refresh();

    QString layout;
    QList<QStringList> texts; // per field
};
