#pragma once

#include "MyBaseDlg.h"

class FileBrowser;

// Lets the user walk the file system from the root and pick a file. After an
// accepted exec(), getFilePath() is the picked file (possibly empty) and
// getDirPath() the folder on show.
class ZFileOpenDialog : public MyBaseDlg
{
    Q_OBJECT
public:
    ZFileOpenDialog();
    ~ZFileOpenDialog() override;

    QString getFilePath() const { return filePath; }
    QString getDirPath() const { return dirPath; }
    FileBrowser *getBrowser() const { return browser; }

protected:
    void accept() override;

private:
    QString filePath;
    QString dirPath;
    FileBrowser *browser;
};
