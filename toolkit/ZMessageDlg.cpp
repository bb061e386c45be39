// Maps to a QDialog: a title bar, the picture beside the word-wrapped text,
// and one soft key that closes it. The type only changes that key's text; the
// time-out of the toolkit (0: none) is not used.
#include "ZMessageDlg.h"

#include "ScreenForm.h"
#include "ZSoftKey.h"
#include "ZStyle.h"
#include "ZTitleBar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

// The labels are created as children of the dialog, so the destructor has nothing to free.
ZMessageDlg::ZMessageDlg(const QString &title, const QString &text, MessageDlgType type, int,
                         QWidget *parent, const char *name, bool modal, unsigned int)
    : QDialog(parent), picture(new QLabel(this)), message(new QLabel(text, this))
{
    setObjectName(QString::fromLatin1(name));
    setModal(modal);
    setWindowTitle(title);
    // On a desktop only the width is fixed; the height stays free to follow the wrapped text.
    if (ScreenForm::phone())
        ScreenForm::fit(this, QSize());
    else
        setFixedWidth(220);
    ZStyle::setBackground(this, ZStyle::panelBackground);
    auto *header = new ZTitleBar(title, this);
    message->setWordWrap(true);
    // A text such as "<b>" shows as typed; QLabel would otherwise guess whether it is rich text.
    message->setTextFormat(Qt::PlainText);
    auto *keys = new ZSoftKey(QString(), this, this);
    // TypeChoose and TypeConfirm both read "Yes"; under either text the key accepts the dialog.
    keys->setText(0, type == TypeOK ? QStringLiteral("OK") : QStringLiteral("Yes"), 0);
    connect(keys, &ZSoftKey::leftClicked, this, &QDialog::accept);

    auto *row = new QHBoxLayout;
    row->setContentsMargins(10, 12, 10, 12);
    row->setSpacing(8);
    row->addWidget(picture, 0, Qt::AlignTop);
    row->addWidget(message, 1);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(header);
    // The stretch gives spare height to the message, keeping the title at the top and the key at
    // the bottom.
    column->addLayout(row, 1);
    column->addWidget(keys);
}

ZMessageDlg::~ZMessageDlg() = default;

void ZMessageDlg::setIcon(const QPixmap &pixmap)
{
    picture->setPixmap(pixmap);
}

QString ZMessageDlg::text() const
{
    return message->text();
}

void ZMessageDlg::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(QColor(ZStyle::frame));
    // A one-pixel outline reaches one pixel past the rectangle's width and height, so at 220 wide
    // the unshrunk right edge would fall outside.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void ZMessageDlg::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_F1 || event->key() == Qt::Key_Return ||
        event->key() == Qt::Key_Enter) {
        accept();
        return;
    }
    // Escape gets here, and QDialog rejects on it, so a caller can tell it from the soft key.
    QDialog::keyPressEvent(event);
}
