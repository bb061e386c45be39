// Maps to a QDialog laid out like a handset screen (title bar, subtitle, list,
// soft keys). The mark is the list's current row, shown as a radio mark.
#include "ZSingleSelectDlg.h"

#include "ScreenForm.h"
#include "TouchScroll.h"
#include "ZMainWidget.h"
#include "ZSoftKey.h"
#include "ZStyle.h"
#include "ZTitleBar.h"

#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

// Builds a full-screen choice list whose current row is the answer. The current-row signal goes to
// mark(), which redraws the check marks, so the marks only mirror the row and
// getCheckedItemIndex() reads the row itself. Soft keys, double clicks and Return end in accept()
// or reject(). Rows come afterwards through addItemsList(), by which time the signal is connected
// and the first row gets its mark.
ZSingleSelectDlg::ZSingleSelectDlg(const QString &title, const QString &subtitle, QWidget *parent,
                                   const char *name, bool modal, unsigned int, unsigned int)
    : QDialog(parent), entries(new QListWidget(this)), keys(new ZSoftKey(QString(), this, this))
{
    setObjectName(QString::fromLatin1(name));
    setModal(modal);
    setWindowTitle(title);
    ScreenForm::fit(this, QSize(ZMainWidget::screenWidth, ZMainWidget::screenHeight));
    ZStyle::setBackground(this, ZStyle::screenBackground);
    entries->setStyleSheet(QStringLiteral("QListWidget { border: none; background: #fbfcfd; }"
                                          "QListWidget::item { padding: 4px; }"
                                          "QListWidget::item:selected { background: #2f6fb3;"
                                          " color: white; }"));

    auto *header = new ZTitleBar(title, this);
    auto *sub = new QLabel(subtitle, this);
    sub->setObjectName(QStringLiteral("subtitle"));
    sub->setContentsMargins(6, 4, 6, 4);
    QFont bold = sub->font();
    bold.setBold(true);
    sub->setFont(bold);
    keys->setText(0, QStringLiteral("Select"), 0);
    keys->setText(1, QStringLiteral("Cancel"), 0);
    TouchScroll::grab(entries);
    connect(keys, &ZSoftKey::leftClicked, this, &QDialog::accept);
    connect(keys, &ZSoftKey::rightClicked, this, &QDialog::reject);
    connect(entries, &QListWidget::currentRowChanged, this, &ZSingleSelectDlg::mark);
    // A tap marks a row and Select takes it, as on the handset, also where
    // the desktop opens items with a single click (Plasma): a double click
    // takes it at once, and Return reaches keyPressEvent().
    connect(entries, &QListWidget::itemDoubleClicked, this, &QDialog::accept);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(header);
    column->addWidget(sub);
    column->addWidget(entries, 1);
    column->addWidget(keys);
}

ZSingleSelectDlg::~ZSingleSelectDlg() = default;

// Appends, so a second call keeps the earlier rows and the current one.
void ZSingleSelectDlg::addItemsList(const QStringList &items)
{
    for (const QString &text : items) {
        auto *item = new QListWidgetItem(text, entries);
        // Without Qt::ItemIsUserCheckable a tap on the check mark cannot toggle it apart from the
        // current row.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        item->setCheckState(Qt::Unchecked);
    }
    if (entries->count() > 0 && entries->currentRow() < 0)
        entries->setCurrentRow(0);
}

// Cancelling leaves the row as it was, so the dialog's result has to be checked before this index
// is used.
int ZSingleSelectDlg::getCheckedItemIndex() const
{
    return entries->currentRow();
}

// With three rows, mark(1) leaves only the middle one checked; -1, for no current row, clears them
// all.
void ZSingleSelectDlg::mark(int row)
{
    for (int i = 0; i < entries->count(); ++i)
        entries->item(i)->setCheckState(i == row ? Qt::Checked : Qt::Unchecked);
}

void ZSingleSelectDlg::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_F1:
    case Qt::Key_F2:
        // No menu is set on either key here, so press() emits the clicked signal that accepts or
        // rejects.
        keys->press(event->key() == Qt::Key_F1 ? 0 : 1);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        accept();
        return;
    default:
        // Escape is handled here: QDialog turns it into reject().
        QDialog::keyPressEvent(event);
    }
}

void ZSingleSelectDlg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (parentWidget())
        move(parentWidget()->window()->pos());
    // Up and Down change the row only while the list has the focus.
    entries->setFocus();
}
