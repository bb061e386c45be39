// Maps to a QScrollArea over a plain canvas widget whose size grows to hold
// every child placed on it.
#include "ZScrollPanel.h"

#include "ScreenForm.h"
#include "ZMainWidget.h"

#include <QKeyEvent>

#include <algorithm>
#include <cmath>

ZScrollPanel::ZScrollPanel(QWidget *parent, const char *name, unsigned int,
                           ZSkinService::WidgetClsID)
    : QScrollArea(parent), canvas(new QWidget)
{
    setObjectName(QString::fromLatin1(name));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setViewportMargins(0, 6, 0, 0); // a little air below the title bar
    setWidget(canvas);
    canvas->resize(0, 0);
}

ZScrollPanel::~ZScrollPanel() = default;

void ZScrollPanel::addChild(QWidget *child, int x, int y)
{
    child->setParent(canvas);
    child->move(x, y);
    child->show();
    if (ScreenForm::phone()) {
        placed.append({child, QPoint(x, y), child->width(), child->height()});
        spread();
    }
    fitCanvas();
}

void ZScrollPanel::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    if (!placed.isEmpty()) {
        spread();
        fitCanvas();
    }
}

// The font has changed with the screens' scale: the controls' heights
// follow once every child has the new font.
void ZScrollPanel::changeEvent(QEvent *event)
{
    QScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange && !placed.isEmpty()) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                spread();
                fitCanvas();
            },
            Qt::QueuedConnection);
    }
}

// Children placed at one height form a row. A row starts below the one
// above it by the gap given between them, scaled: a control that grew with
// the font, or a label that wraps less on a wider panel, keeps the rows
// below it clear.
void ZScrollPanel::spread()
{
    const double scale = ScreenForm::scale();
    const int left =
        std::max(0, int(std::lround((viewport()->width() - ZMainWidget::screenWidth * scale) / 2)));
    QList<Placed> rows;
    for (const Placed &item : std::as_const(placed)) {
        if (item.child)
            rows.append(item);
    }
    std::stable_sort(rows.begin(), rows.end(), [](const Placed &one, const Placed &other) {
        return one.at.y() < other.at.y();
    });
    int givenBottom = 0, bottom = 0; // of the row above: as given, and as laid out
    for (qsizetype first = 0; first < rows.size();) {
        const int given = rows[first].at.y();
        const int top = bottom + int(std::lround((given - givenBottom) * scale));
        int givenHeight = 0, height = 0;
        qsizetype next = first;
        for (; next < rows.size() && rows[next].at.y() == given; ++next) {
            const Placed &item = rows[next];
            const int width = int(std::lround(item.width * scale));
            if (item.child->minimumWidth() == item.child->maximumWidth())
                item.child->setFixedWidth(width);
            const int own = item.child->hasHeightForWidth()
                                ? item.child->heightForWidth(width)
                                : std::max(item.height, item.child->sizeHint().height());
            item.child->setGeometry(left + int(std::lround(item.at.x() * scale)), top, width, own);
            givenHeight = std::max(givenHeight, item.height);
            height = std::max(height, own);
        }
        givenBottom = given + givenHeight;
        bottom = top + height;
        first = next;
    }
}

void ZScrollPanel::fitCanvas()
{
    const QRect used = canvas->childrenRect();
    canvas->resize(used.right() + 1, used.bottom() + 1);
}

void ZScrollPanel::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) {
        focusNextPrevChild(event->key() == Qt::Key_Right);
        return;
    }
    QScrollArea::keyPressEvent(event);
}
