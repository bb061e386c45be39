/*
 * Both dialogs call content() first, may put their own widgets into the column, then call
 * finish(), so the browser lands below whatever was added before it.
 */
#include "FileDialogParts.h"

#include "FileBrowser.h"
#include "MyBaseDlg.h"
#include "ZSoftKey.h"

#include <QVBoxLayout>

namespace FileDialogParts {

QWidget *content(MyBaseDlg *dialog, QVBoxLayout **column)
{
    auto *widget = new QWidget(dialog);
    *column = new QVBoxLayout(widget);
    (*column)->setContentsMargins(0, 0, 0, 0);
    return widget;
}

FileBrowser *finish(MyBaseDlg *dialog, QWidget *content, QVBoxLayout *column)
{
    auto *browser = new FileBrowser(QStringLiteral("*"), QStringLiteral("%I%M"), content, 0,
                                    ZSkinService::clsZAppInfoArea);
    browser->setDir(QStringLiteral("/"));
    column->addWidget(browser, 1);
    dialog->setContentWidget(content);

    auto *keys = new ZSoftKey(QString(), dialog, dialog);
    keys->setText(0, QStringLiteral("Accept"), 0);
    keys->setText(1, QStringLiteral("Reject"), 0);
    keys->setClickedSlot(1, dialog, SLOT(reject()));
    // The slots are looked up by name at run time and are virtual, so the key reaches a dialog's
    // own accept(), such as the save dialog's check for an empty name.
    keys->setClickedSlot(0, dialog, SLOT(accept()));
    dialog->setCSTWidget(keys);
    return browser;
}

} // namespace FileDialogParts
