#include "MyBaseDlg.h"

#include "ZApplication.h"

#include <QApplication>
#include <QEventLoop>
#include <QWindow>

MyBaseDlg::MyBaseDlg() : ZKbMainWidget(ZHeader::TINY_TYPE, nullptr, "ZMainWidget", 3)
{
    inModalLoop = false;
}

MyBaseDlg::~MyBaseDlg() = default;

int MyBaseDlg::exec()
{
    resultCode = 0;
    // Transient for the window that opened it: a window manager keeps it
    // over that window and does not list it as a window of its own.
    QWidget *opener = QApplication::activeWindow();
    if (!opener && ZApplication::instance())
        opener = ZApplication::instance()->mainWidget();
    if (opener == this)
        opener = nullptr;
    if (opener) {
        setWindowFlags((windowFlags() & ~Qt::WindowType_Mask) | Qt::Dialog);
        winId();
        windowHandle()->setTransientParent(opener->windowHandle());
    }
    show();
    inModalLoop = true;
    QEventLoop nested;
    loop = &nested;
    nested.exec();
    loop = nullptr;
    // Lowered here as well, for a loop that ended because the application
    // quits: the next exec() then starts from the same state as the first.
    inModalLoop = false;
    // Without a window manager nobody would give the keyboard back.
    if (opener && opener->isVisible())
        opener->activateWindow();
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
