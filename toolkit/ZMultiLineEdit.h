#pragma once

#include <QPlainTextEdit>

// A text field of a given number of lines.
class ZMultiLineEdit : public QPlainTextEdit
{
    Q_OBJECT
public:
    // `editable` false makes it read-only; with `lines` 1 it is a one-line
    // field whose Return key is left to the window.
    ZMultiLineEdit(QWidget *parent = nullptr, bool editable = true, int lines = 1,
                   const char *name = nullptr);
    ~ZMultiLineEdit() override;

    QString text() const;
    void setText(const QString &text);
    void setEdited(bool edited);
    bool edited() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    int lines;
};
