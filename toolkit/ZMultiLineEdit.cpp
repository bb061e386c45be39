// Maps to QPlainTextEdit; "edited" is the document's modified flag.
#include "ZMultiLineEdit.h"

#include <QKeyEvent>

// Only a count of 1 changes the field; other values leave it an ordinary multi-line editor. The
// count is kept because keyPressEvent() needs it too.
ZMultiLineEdit::ZMultiLineEdit(QWidget *parent, bool editable, int lines, const char *name)
    : QPlainTextEdit(parent), lines(lines)
{
    setObjectName(QString::fromLatin1(name));
    setReadOnly(!editable);
    setTabChangesFocus(true);
    if (lines == 1) {
        setLineWrapMode(QPlainTextEdit::NoWrap);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        document()->setDocumentMargin(1);
    }
}

ZMultiLineEdit::~ZMultiLineEdit() = default;

QString ZMultiLineEdit::text() const
{
    return toPlainText();
}

// Replacing the text also clears the undo history and the modified flag, so edited() is false
// until the next change; call setEdited(true) afterwards to mark it.
void ZMultiLineEdit::setText(const QString &text)
{
    setPlainText(text);
}

void ZMultiLineEdit::setEdited(bool edited)
{
    document()->setModified(edited);
}

bool ZMultiLineEdit::edited() const
{
    return document()->isModified();
}

void ZMultiLineEdit::keyPressEvent(QKeyEvent *event)
{
    if (lines == 1 && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        // An ignored key event passes on to the parent widget, and no line break is typed.
        event->ignore();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}
