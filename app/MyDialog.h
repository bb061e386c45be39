#pragma once

#include "ZKbMainWidget.h"

// The program's only screen.
class MyDialog : public ZKbMainWidget
{
    Q_OBJECT
public:
    MyDialog();
    ~MyDialog() override;
};
