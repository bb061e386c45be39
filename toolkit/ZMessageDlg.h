#pragma once

#include <QDialog>

class QLabel;

// A modal message with a title, a picture and a text, closed with its soft key.
class ZMessageDlg : public QDialog
{
    Q_OBJECT
public:
    enum MessageDlgType
    {
        TypeChoose = 0,
        TypeConfirm = 1,
        TypeOK = 2
    };

    ZMessageDlg(const QString &title, const QString &text, MessageDlgType type = TypeOK,
                int timeout = 0, QWidget *parent = nullptr, const char *name = nullptr,
                bool modal = true, unsigned int flags = 0);
    ~ZMessageDlg() override;

    void setIcon(const QPixmap &picture);
    QString text() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *picture;
    QLabel *message;
};
