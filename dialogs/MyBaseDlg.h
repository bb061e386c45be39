#pragma once

#include "ZKbMainWidget.h"

class QEventLoop;

// A handset screen run as a modal dialog: exec() shows it and blocks in a
// nested event loop until done(), accept() or reject() closes it, then returns
// the result code (1 accepted, 0 rejected).
class MyBaseDlg : public ZKbMainWidget
{
    Q_OBJECT
public:
    MyBaseDlg();
    ~MyBaseDlg() override;

    int exec();
    // The code of the last close; 0 while exec() runs and nothing closed it.
    int result() const { return resultCode; }

protected slots:
    virtual void done(int r);
    virtual void accept();
    virtual void reject();

private:
    bool inModalLoop;
    int resultCode = 0;
    QEventLoop *loop = nullptr;
};
