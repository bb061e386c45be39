#pragma once

#include "MyBaseDlg.h"

class FileBrowser;
class ZMultiLineEdit;

// Asks for a file name and a folder to save under. After an accepted exec(),
// getFileName() is the name as typed and getDirPath() the folder on show.
class ZFileSaveDialog : public MyBaseDlg
{
    Q_OBJECT
public:
    ZFileSaveDialog();
    ~ZFileSaveDialog() override;

    QString getFileName() const { return fileName; }
    QString getDirPath() const { return dirPath; }
    FileBrowser *getBrowser() const { return browser; }
    ZMultiLineEdit *getNameEdit() const { return nameEdit; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void accept() override;

private:
    ZMultiLineEdit *nameEdit;
    QString fileName;
    QString dirPath;
    FileBrowser *browser;
};
