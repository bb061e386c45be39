#include "ZFileOpenDialog.h"

#include "FileBrowser.h"
#include "FileDialogParts.h"
#include "ZSoftKey.h"

#include <QVBoxLayout>

ZFileOpenDialog::ZFileOpenDialog()
{
    QVBoxLayout *column = nullptr;
    QWidget *content = FileDialogParts::content(this, &column);
    browser = FileDialogParts::finish(this, content, column);
    // The Accept key lights up while a file is picked; accepting without one
    // still works and gives an empty file path.
    connect(browser, SIGNAL(isFilePicked(bool)), getSoftKey(), SLOT(setLeftKeyHighlighted(bool)));
}

ZFileOpenDialog::~ZFileOpenDialog() = default;

void ZFileOpenDialog::accept()
{
    filePath = browser->getPickedPath();
    dirPath = browser->getCurrentDir();
    MyBaseDlg::accept();
}
