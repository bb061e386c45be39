#pragma once

#include "ZSkinService.h"

#include <QScrollArea>

// A panel on which children are placed at given positions, scrolled when they
// do not fit.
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

private:
    QWidget *canvas;
};
