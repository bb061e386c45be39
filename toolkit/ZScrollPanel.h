#pragma once

#include "ZSkinService.h"

#include <QList>
#include <QPointer>
#include <QScrollArea>

// A panel on which children are placed at given positions, scrolled when they
// do not fit. On a phone the layout, given in the handset's pixels, is drawn
// at the screens' scale in the middle of the panel's width: positions, widths
// and the gaps between rows scaled, heights the controls' own.
class ZScrollPanel : public QScrollArea
{
    Q_OBJECT
public:
    ZScrollPanel(QWidget *parent, const char *name = nullptr, unsigned int flags = 0,
                 ZSkinService::WidgetClsID clsId = ZSkinService::clsZAppInfoArea);
    ~ZScrollPanel() override;

    virtual void addChild(QWidget *child, int x, int y);

protected:
    // Left and Right move between the panel's controls, as on the handset's
    // joystick.
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    struct Placed
    {
        QPointer<QWidget> child;
        QPoint at;
        int width;
        int height;
    };

    void spread();
    void fitCanvas();

    QWidget *canvas;
    // What was asked for each child, in the handset's pixels (phone only).
    QList<Placed> placed;
};
