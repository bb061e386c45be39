#pragma once

class FileBrowser;
class MyBaseDlg;
class QVBoxLayout;
class QWidget;

// What the open and save dialogs build alike.
namespace FileDialogParts {

// The content widget with its column, not yet installed.
QWidget *content(MyBaseDlg *dialog, QVBoxLayout **column);

// The browser at the root of the file system, added to `column`; the content
// area installed; the "Accept"/"Reject" soft keys.
FileBrowser *finish(MyBaseDlg *dialog, QWidget *content, QVBoxLayout *column);

} // namespace FileDialogParts
