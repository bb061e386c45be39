// Maps to a plain QWidget with a column of three parts: a QLabel title bar, a
// content QWidget and the soft-key bar. Differences from the handset: on a
// desktop the screen is a fixed-size 240x320 window rather than the whole
// display (on a phone it fills the shell's area), and show() and hide() are
// virtual here as they were in the toolkit.
#include "ZMainWidget.h"

#include "ScreenForm.h"
#include "ZSoftKey.h"
#include "ZStyle.h"
#include "ZTitleBar.h"

#include <QVBoxLayout>

namespace {

Qt::WindowFlags toWindowFlags(unsigned int flags)
{
    return (flags & 1) ? Qt::Window : Qt::WindowFlags();
}

} // namespace

ZMainWidget::ZMainWidget(ZHeader::HEADER_TYPE, QWidget *parent, const char *name,
                         unsigned int flags)
    : QWidget(parent, toWindowFlags(flags)), header(new ZTitleBar(QString(), this)),
      content(new QWidget(this)), contentLayout(new QVBoxLayout(content)),
      frame(new QVBoxLayout(this))
{
    setObjectName(QString::fromLatin1(name));
    if (flags & 2)
        setWindowModality(Qt::ApplicationModal);
    ZStyle::setBackground(this, ZStyle::screenBackground);
    if (isWindow())
        ScreenForm::fit(this, QSize(screenWidth, screenHeight));
    else
        setFixedSize(screenWidth, screenHeight);

    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->setSpacing(0);
    frame->addWidget(header);
    frame->addWidget(content, 1);
}

ZMainWidget::~ZMainWidget() = default;

void ZMainWidget::setMainWidgetTitle(const QString &title)
{
    header->setText(title);
    setWindowTitle(title);
}

QString ZMainWidget::getMainWidgetTitle() const
{
    return header->text();
}

QVBoxLayout *ZMainWidget::getVBoxLayout() const
{
    return contentLayout;
}

void ZMainWidget::setContentWidget(QWidget *widget)
{
    if (widget == contentWidget)
        return;
    delete contentWidget;
    contentWidget = widget;
    if (widget) {
        widget->setParent(content);
        contentLayout->addWidget(widget, 1);
    }
}

QWidget *ZMainWidget::getContentWidget() const
{
    return contentWidget;
}

void ZMainWidget::setSoftKey(ZSoftKey *softKey)
{
    setCSTWidget(softKey);
}

void ZMainWidget::setCSTWidget(QWidget *newBar)
{
    if (newBar == bar)
        return;
    delete bar;
    bar = newBar;
    if (bar) {
        bar->setParent(this);
        frame->addWidget(bar);
        bar->show();
    }
}

ZSoftKey *ZMainWidget::getSoftKey() const
{
    return qobject_cast<ZSoftKey *>(bar);
}

void ZMainWidget::show()
{
    if (isWindow())
        ScreenForm::show(this);
    else
        QWidget::show();
    // A handset screen that appears takes the keys; on a bare X display there
    // is no window manager to give it the focus.
    if (isWindow())
        activateWindow();
}

// On a phone the screen's window is the area between the shell's bars,
// which sets the scale every screen is drawn at, also after a turn.
void ZMainWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (isWindow())
        ScreenForm::scaleTo(size());
}

void ZMainWidget::hide()
{
    QWidget::hide();
}
