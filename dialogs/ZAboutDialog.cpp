#include "ZAboutDialog.h"

#include "ProgramFolder.h"
#include "ZSoftKey.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

// The %1 takes the program's folder: with /opt/app the picture is read from /opt/app/img/icon.png.
const char *const aboutText =
    "<qt><img src=\"%1/img/icon.png\"><br><font size=\"+1\">Vistrel</font><font size=\"-1\">  v0.2 "
    "<br><br>"
    "Made by the Vistrel developers<br><br>"
    "A screenshot timer for handsets<br>"
    "Free software under the MIT licence<br>"
    "</font></qt>";

} // namespace

ZAboutDialog::ZAboutDialog()
{
    setMainWidgetTitle(QStringLiteral("Vistrel"));
    // Not through getProgramDir(), which would change the program's ProgDir.
    const QString dir = programFolder();

    auto *content = new QWidget(this);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    auto *row = new QHBoxLayout;
    row->setSpacing(4);
    row->setContentsMargins(10, 10, 10, 10);

    auto *icon = new QLabel(content);
    icon->setPixmap(QPixmap(QString()));
    icon->setScaledContents(false);
    row->addWidget(icon, 0);

    // Quoted and escaped: a folder name may hold blanks, quotes or "&".
    auto *text = new QLabel(QString::fromLatin1(aboutText).arg(dir.toHtmlEscaped()), content);
    text->setWordWrap(true);
    row->addWidget(text, 1);

    column->addLayout(row, 0);
    column->addItem(new QSpacerItem(8, 8, QSizePolicy::Minimum, QSizePolicy::Expanding));
    setContentWidget(content);

    auto *keys = new ZSoftKey(QString(), this, this);
    keys->setText(0, QStringLiteral("Aceptar"), 0);
    keys->setClickedSlot(0, this, SLOT(accept()));
    setCSTWidget(keys);
}

ZAboutDialog::~ZAboutDialog() = default;
