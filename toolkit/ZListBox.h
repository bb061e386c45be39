#pragma once

#include "ZSkinService.h"

#include <QElapsedTimer>
#include <QListWidget>

class ZListBoxItem;

// A list of rows: Up/Down move the highlight, Return (or a double click)
// selects the highlighted row, a click reports the row clicked.
class ZListBox : public QListWidget
{
    Q_OBJECT
public:
    ZListBox(const QString &format, QWidget *parent = nullptr, unsigned int flags = 0,
             ZSkinService::WidgetClsID clsId = ZSkinService::clsZAppInfoArea);
    ~ZListBox() override;

    // Takes ownership of `row` and puts it at `index` (-1: at the end).
    void insertItem(ZListBoxItem *row, int index = -1, bool autoUpdate = true);
    ZListBoxItem *item(int index) const;

signals:
    void highlighted(int index);
    void selected(int index);
    void clicked(ZListBoxItem *row);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    // Counts the times the rows were replaced, so that the second click of a
    // double click on rows that the first click replaced does nothing.
    quint64 listing = 0;
    quint64 listingAtPress = 0;
    bool swallow = false;       // until the next release
    QElapsedTimer sinceRelease; // a press soon after is a double click's second
    bool replacedSinceFirstClick() const { return listing != listingAtPress; }
};
