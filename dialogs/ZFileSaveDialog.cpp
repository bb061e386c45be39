#include "ZFileSaveDialog.h"

#include "FileBrowser.h"
#include "FileDialogParts.h"
#include "ZMessageDlg.h"
#include "ZMultiLineEdit.h"

#include <QKeyEvent>
#include <QLabel>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

ZFileSaveDialog::ZFileSaveDialog()
{
    QVBoxLayout *column = nullptr;
    QWidget *content = FileDialogParts::content(this, &column);
    auto *label = new QLabel(QStringLiteral("Filename to save:"), content);
    column->addWidget(label, 0, Qt::Alignment());
    label->setIndent(5);

    nameEdit = new ZMultiLineEdit(content, true, 1, "ZMultiLineEdit");
    nameEdit->setEdited(false);
    // At least one line of its font, descenders included, with the edit's
    // own frame and margins: the content's height alone clips what is typed.
    const int line = nameEdit->fontMetrics().height() +
                     2 * int(nameEdit->document()->documentMargin()) + 2 * nameEdit->frameWidth();
    nameEdit->setFixedHeight(std::max(content->sizeHint().height(), line));
    // The handset edit's three further settings (3, 0.7 and 22: its margins
    // and font scale there) have no counterpart in the edit here and are
    // left out; the size policy is kept.
    nameEdit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    column->addWidget(nameEdit, 1, Qt::Alignment());

    // The save dialog has no use for a picked file (a highlighted file does
    // not fill the name), so the browser's pick signal is not connected.
    browser = FileDialogParts::finish(this, content, column);
}

ZFileSaveDialog::~ZFileSaveDialog() = default;

void ZFileSaveDialog::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) {
        nameEdit->setFocus();
        return;
    }
    ZKbMainWidget::keyPressEvent(event);
}

void ZFileSaveDialog::accept()
{
    const QString text = nameEdit->text();
    if (text.isEmpty()) {
        const auto message = std::make_unique<ZMessageDlg>(
            QStringLiteral("Error"), QStringLiteral("Please enter a file name."),
            ZMessageDlg::TypeOK, 0, this, "About", true, 0);
        // Looked up from the working folder, where the device keeps it.
        message->setIcon(QPixmap(QStringLiteral("Dialog_Question_Mark.gif")));
        message->exec();
        return;
    }
    fileName = text;
    dirPath = browser->getCurrentDir();
    MyBaseDlg::accept();
}
