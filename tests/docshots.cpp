// Takes the pictures in docs/: docshots OUTDIR shows each screen on the X
// display (a 240x320 Xvfb from scripts/docs-pictures, with VISTREL_ROOT set
// to a prepared device root) and saves a grab of it.
#include "CaptureSettings.h"
#include "DeviceRoot.h"
#include "HandsetPaths.h"
#include "MyDialog.h"
#include "ZAboutDialog.h"
#include "ZApplication.h"
#include "ZConfig.h"
#include "ZFileOpenDialog.h"
#include "ZFileSaveDialog.h"
#include "ZMessageDlg.h"
#include "ZMultiLineEdit.h"
#include "ZSingleSelectDlg.h"

#include <QDir>
#include <QListWidget>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <cstdio>

namespace {

bool grab(const QString &path)
{
    // The wait runs the event loop, so pending paints and newly opened popups can reach the
    // display before the grab.
    QTest::qWait(300);
    // Window 0 is the whole screen, so a menu or dialog lying over the window is in the picture
    // too.
    const bool ok = QGuiApplication::primaryScreen()->grabWindow(0).save(path, "PNG");
    std::printf("%s %s\n", ok ? "wrote" : "could not write", qPrintable(path));
    return ok;
}

bool showAndGrab(QWidget *window, const QString &path)
{
    window->show();
    // A window that is not exposed in time gives false without a picture being written.
    return QTest::qWaitForWindowExposed(window) && grab(path);
}

void chooseLanguage(const char *pack)
{
    // Call this before making the MyDialog that is to show the language: main() builds a new
    // screen after each change.
    ZConfig(DeviceRoot::path(HandsetPaths::store), true)
        .writeEntry(QString::fromLatin1(StoreKeys::languageGroup),
                    QString::fromLatin1(StoreKeys::languageKey), QString::fromLatin1(pack));
}

} // namespace

int main(int argc, char **argv)
{
    ZApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: docshots OUTDIR\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    bool ok = true;
    const struct
    {
        const char *pack, *picture;
    } languages[] = {{"espanol.lng", "main-es.png"},
                     {"russian.lng", "main-ru.png"},
                     {"chinese.lng", "main-zh.png"}};
    for (const auto &language : languages) {
        chooseLanguage(language.pack);
        MyDialog screen;
        // The call stands before `&& ok`, so an earlier failure does not keep later pictures from
        // being taken, yet still makes the exit status 1.
        ok = showAndGrab(&screen, out.filePath(QString::fromLatin1(language.picture))) && ok;
    }
    chooseLanguage("english.lng");
    {
        MyDialog screen;
        ok = showAndGrab(&screen, out.filePath(QStringLiteral("main-en.png"))) && ok;
        QTest::keyClick(&screen, Qt::Key_F1);
        ok = grab(out.filePath(QStringLiteral("menu.png"))) && ok;
        // The menu is the active popup while it is open; Escape closes it so that it does not
        // cover the next picture.
        QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
        // Queued before lngChoose is invoked, since the dialog's own event loop has to run this:
        // it finds the dialog by type among the screen's children, takes the picture and rejects
        // the dialog, which lets lngChoose return.
        QTimer::singleShot(0, &screen, [&] {
            auto *dialog = screen.findChild<ZSingleSelectDlg *>();
            ok = QTest::qWaitForWindowExposed(dialog) && ok;
            QTest::keyClick(dialog->listWidget(), Qt::Key_Down);
            ok = grab(out.filePath(QStringLiteral("language.png"))) && ok;
            dialog->reject();
        });
        QMetaObject::invokeMethod(&screen, "lngChoose");
    }
    {
        ZAboutDialog about;
        ok = showAndGrab(&about, out.filePath(QStringLiteral("about.png"))) && ok;
    }
    {
        ZFileOpenDialog open;
        ok = showAndGrab(&open, out.filePath(QStringLiteral("file-open.png"))) && ok;
    }
    {
        ZFileSaveDialog save;
        ok = showAndGrab(&save, out.filePath(QStringLiteral("file-save.png"))) && ok;
        // The same order as for the language dialog: the key press below brings up the message,
        // and this timer, already queued, photographs it and accepts it so that the key press can
        // return.
        QTimer::singleShot(0, &save, [&] {
            auto *message = qobject_cast<ZMessageDlg *>(QApplication::activeModalWidget());
            ok = QTest::qWaitForWindowExposed(message) && ok;
            ok = grab(out.filePath(QStringLiteral("file-save-error.png"))) && ok;
            message->accept();
        });
        QTest::keyClick(&save, Qt::Key_F1);
    }
    return ok ? 0 : 1;
}
