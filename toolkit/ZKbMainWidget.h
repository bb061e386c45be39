#pragma once

#include "ZMainWidget.h"

// A handset screen that takes key presses: the left and right soft keys (F1
// and F2 on a desktop keyboard) press soft keys 0 and 1.
class ZKbMainWidget : public ZMainWidget
{
    Q_OBJECT
public:
    ZKbMainWidget(ZHeader::HEADER_TYPE type, QWidget *parent = nullptr, const char *name = nullptr,
                  unsigned int flags = 0);
    ~ZKbMainWidget() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
};
