#pragma once

#include "MyBaseDlg.h"

// The about box: the program's icon, name, version and credits, closed with
// its single soft key.
class ZAboutDialog : public MyBaseDlg
{
    Q_OBJECT
public:
    ZAboutDialog();
    ~ZAboutDialog() override;
};
