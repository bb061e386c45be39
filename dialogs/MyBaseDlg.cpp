#include "MyBaseDlg.h"

#include "ZApplication.h"

#include <QEventLoop>

MyBaseDlg::MyBaseDlg() : ZKbMainWidget(ZHeader::TINY_TYPE, nullptr, "ZMainWidget", 3)
{
    inModalLoop = false;
}

MyBaseDlg::~MyBaseDlg() = default;

int MyBaseDlg::exec()
{
    resultCode = 0;
    show();
    inModalLoop = true;
    QEventLoop nested;
    loop = &nested;
    nested.exec();
    loop = nullptr;
    // Lowered here as well, for a loop that ended because the application
    // quits: the next exec() then starts from the same state as the first.
    inModalLoop = false;
    return resultCode;
}

void MyBaseDlg::done(int r)
{
    hide();
    if (inModalLoop) {
        // Lowered as soon as the loop is asked to end, so that a second
        // done() (or one after exec() has returned) asks nothing of a loop
        // that is no longer there.
        inModalLoop = false;
        loop->exit();
    }
    resultCode = r;
    if (ZApplication *app = ZApplication::instance(); app && app->mainWidget() == this)
        app->quit();
}

void MyBaseDlg::accept()
{
    done(1);
}

void MyBaseDlg::reject()
{
    done(0);
}
