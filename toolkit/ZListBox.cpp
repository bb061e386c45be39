// Maps to QListWidget. Differences: its signals carry only rows that exist (a
// cleared list reports no highlight), Return is handled here so that a
// handler may rebuild the list, and Left/Right are left to the window, as the
// handset list has no sideways movement.
#include "ZListBox.h"

#include "TouchScroll.h"
#include "ZListBoxItem.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

// Every row brings its own format (ZListBoxItem), so the list's is not kept.
ZListBox::ZListBox(const QString &, QWidget *parent, unsigned int, ZSkinService::WidgetClsID)
    : QListWidget(parent)
{
    setStyleSheet(
        QStringLiteral("QListWidget { border: none; background: #fbfcfd; }"
                       "QListWidget::item { padding: 2px; }"
                       "QListWidget::item:selected { background: #2f6fb3; color: white; }"));
    setIconSize(QSize(16, 16));
    TouchScroll::grab(this);
    connect(this, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0)
            emit highlighted(row);
    });
    connect(this, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *row) { emit clicked(static_cast<ZListBoxItem *>(row)); });
    connect(this, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem *row) { emit selected(QListWidget::row(row)); });
    connect(model(), &QAbstractItemModel::modelReset, this, [this] { ++listing; });
    connect(model(), &QAbstractItemModel::rowsRemoved, this, [this] { ++listing; });
}

void ZListBox::mousePressEvent(QMouseEvent *event)
{
    const bool secondClick =
        sinceRelease.isValid() && sinceRelease.elapsed() < QApplication::doubleClickInterval();
    if (!secondClick)
        listingAtPress = listing;
    else if (replacedSinceFirstClick())
        swallow = true;
    if (swallow) {
        event->accept();
        return;
    }
    QListWidget::mousePressEvent(event);
}

// The first click of a double click opened something else (a folder): the
// row now under the pointer was never seen, so the second click is no click.
void ZListBox::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (swallow || replacedSinceFirstClick()) {
        swallow = true;
        event->accept();
        return;
    }
    QListWidget::mouseDoubleClickEvent(event);
}

void ZListBox::mouseReleaseEvent(QMouseEvent *event)
{
    if (swallow) {
        swallow = false;
        sinceRelease.invalidate();
        event->accept();
        return;
    }
    sinceRelease.start();
    QListWidget::mouseReleaseEvent(event);
}

// The list's rows go in the base class's destructor, after this part is gone.
ZListBox::~ZListBox()
{
    disconnect(model(), nullptr, this, nullptr);
}

void ZListBox::insertItem(ZListBoxItem *row, int index, bool)
{
    QListWidget::insertItem(index < 0 ? count() : index, row);
}

ZListBoxItem *ZListBox::item(int index) const
{
    return static_cast<ZListBoxItem *>(QListWidget::item(index));
}

void ZListBox::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (currentRow() >= 0)
            emit selected(currentRow());
        return;
    case Qt::Key_Left:
    case Qt::Key_Right:
        event->ignore();
        return;
    default:
        QListWidget::keyPressEvent(event);
    }
}
