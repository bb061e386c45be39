/*
 * Runs the open and save dialogs modally over a small temporary tree and checks their exit codes,
 * the file and folder they report and how keys and focus behave. run() queues a test's steps and
 * then enters exec(), so the steps act on a dialog that is already running. F1 accepts with 1,
 * while F2 (and Escape in the open dialog) rejects with 0. Results are read after exec() has
 * returned: accepting stores them, and rejecting leaves those of the last accepted run.
 */
#include "FileBrowser.h"
#include "ZFileOpenDialog.h"
#include "ZFileSaveDialog.h"
#include "ZListBoxItem.h"
#include "ZMessageDlg.h"
#include "ZMultiLineEdit.h"
#include "ZSoftKey.h"

#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace {

// Gives the first row whose text is exactly the name, or -1.
int rowOf(const FileBrowser *browser, const QString &name)
{
    for (int i = 0; i < browser->count(); ++i) {
        if (browser->item(i)->getSubItemText(1, 0, true) == name)
            return i;
    }
    return -1;
}

// Runs `steps` inside the dialog's exec(), then returns what exec() gave.
int run(MyBaseDlg *dialog, const std::function<void()> &steps)
{
    // The timer is due at once but fires only in the event loop that exec() starts. The steps must
    // end by closing the dialog, or exec() does not return.
    QTimer::singleShot(0, dialog, steps);
    return dialog->exec();
}

} // namespace

class TestFileDialogs : public QObject
{
    Q_OBJECT
    QTemporaryDir tree;
    // With no name this is the tree's own folder. A name that does not exist gives an empty
    // string, so it suits existing entries only.
    QString canonical(const QString &name = QString()) const
    {
        return QFileInfo(tree.filePath(name)).canonicalFilePath();
    }

private slots:
    void initTestCase();
    void records();
    void openAtOnce();
    void openHighlightFileThenFolder();
    void openPickThenChangeFolder();
    void openReject();
    void saveRefusesAnEmptyName();
    void saveNameAsTyped();
    void saveArrowKeysFocusTheName();
    void saveNameFieldFitsItsText();
    void saveReject();
};

// sub has to exist before sub/b.txt can be created in it.
void TestFileDialogs::initTestCase()
{
    QVERIFY(QDir().mkpath(tree.filePath(QStringLiteral("sub"))));
    for (const char *file : {"a.txt", "sub/b.txt"})
        QFile(tree.filePath(QString::fromLatin1(file))).open(QIODevice::WriteOnly);
}

void TestFileDialogs::records()
{
    for (const QMetaObject *meta :
         {&ZFileOpenDialog::staticMetaObject, &ZFileSaveDialog::staticMetaObject}) {
        QCOMPARE(meta->superClass()->className(), "MyBaseDlg");
        // Equal counts mean that neither dialog adds signals, slots or invokable methods to those
        // of MyBaseDlg.
        QCOMPARE(meta->methodCount(), meta->methodOffset());
    }
    QCOMPARE(ZFileOpenDialog::staticMetaObject.className(), "ZFileOpenDialog");
    QCOMPARE(ZFileSaveDialog::staticMetaObject.className(), "ZFileSaveDialog");
    ZFileOpenDialog open;
    QCOMPARE(open.getSoftKey()->text(0), QStringLiteral("Accept"));
    QCOMPARE(open.getSoftKey()->text(1), QStringLiteral("Reject"));
    // Both browsers stand at the root from construction on, without exec().
    QCOMPARE(open.getBrowser()->getCurrentDir(), QStringLiteral("/"));
    ZFileSaveDialog save;
    QCOMPARE(save.getBrowser()->getCurrentDir(), QStringLiteral("/"));
    // The dialog is searched for the label by type, so this finds the first QLabel in the content
    // widget.
    const auto *label = save.getContentWidget()->findChild<QLabel *>();
    QVERIFY(label);
    QCOMPARE(label->text(), QStringLiteral("Filename to save:"));
    QVERIFY(!save.getNameEdit()->edited());
}

// Accepting with nothing picked is allowed: the result is 1 with an empty file path and the
// starting folder.
void TestFileDialogs::openAtOnce()
{
    ZFileOpenDialog dialog;
    QCOMPARE(run(&dialog, [&] { QTest::keyClick(&dialog, Qt::Key_F1); }), 1);
    QCOMPARE(dialog.getFilePath(), QString());
    QCOMPARE(dialog.getDirPath(), QStringLiteral("/"));
}

void TestFileDialogs::openHighlightFileThenFolder()
{
    ZFileOpenDialog dialog;
    FileBrowser *browser = dialog.getBrowser();
    QCOMPARE(run(&dialog,
                 [&] {
                     browser->setDir(tree.path());
                     browser->setCurrentRow(rowOf(browser, QStringLiteral("a.txt")));
                     // Shows that there was a pick; without it, the empty path at the end would
                     // prove nothing.
                     QVERIFY(!browser->getPickedPath().isEmpty());
                     // Highlighting the folder drops the pick but does not open the folder, so the
                     // dialog still reports the tree itself.
                     browser->setCurrentRow(rowOf(browser, QStringLiteral("sub")));
                     QTest::keyClick(&dialog, Qt::Key_F1);
                 }),
             1);
    QCOMPARE(dialog.getFilePath(), QString());
    QCOMPARE(dialog.getDirPath(), canonical());
}

void TestFileDialogs::openPickThenChangeFolder()
{
    ZFileOpenDialog dialog;
    FileBrowser *browser = dialog.getBrowser();
    QCOMPARE(run(&dialog,
                 [&] {
                     browser->setDir(tree.path());
                     browser->setCurrentRow(rowOf(browser, QStringLiteral("a.txt")));
                     // Opening a folder, unlike highlighting one, keeps the pick. The file is then
                     // a.txt in the tree while the folder is sub, so the two results must not be
                     // joined into one path.
                     emit browser->selected(rowOf(browser, QStringLiteral("sub")));
                     QTest::keyClick(&dialog, Qt::Key_F1);
                 }),
             1);
    QCOMPARE(dialog.getFilePath(), canonical() + QStringLiteral("/a.txt"));
    QCOMPARE(dialog.getDirPath(), canonical(QStringLiteral("sub")));
}

// The first run is accepted and stores a.txt and the tree. Two more runs of the same dialog pick
// sub/b.txt and are rejected, and must leave both results alone.
void TestFileDialogs::openReject()
{
    ZFileOpenDialog dialog;
    FileBrowser *browser = dialog.getBrowser();
    run(&dialog, [&] {
        browser->setDir(tree.path());
        browser->setCurrentRow(rowOf(browser, QStringLiteral("a.txt")));
        QTest::keyClick(&dialog, Qt::Key_F1);
    });
    // The reject soft key and Escape have to behave alike.
    for (Qt::Key key : {Qt::Key_F2, Qt::Key_Escape}) {
        QCOMPARE(run(&dialog,
                     [&] {
                         browser->setDir(tree.filePath(QStringLiteral("sub")));
                         browser->setCurrentRow(rowOf(browser, QStringLiteral("b.txt")));
                         QTest::keyClick(&dialog, key);
                     }),
                 0);
        QCOMPARE(dialog.getFilePath(), canonical() + QStringLiteral("/a.txt"));
        QCOMPARE(dialog.getDirPath(), canonical());
    }
}

void TestFileDialogs::saveRefusesAnEmptyName()
{
    ZFileSaveDialog dialog;
    // Filled inside the steps and compared after the dialog has ended, since a failed check inside
    // a lambda leaves just that lambda.
    QString title, text;
    bool stillRunning = false;
    const int code = run(&dialog, [&] {
        // Queued before F1 is pressed, because that press returns only when the message is closed.
        // This timer fires in the message's own event loop and closes it; queued later, it would
        // never get its turn.
        QTimer::singleShot(0, &dialog, [&] {
            // The message is the innermost modal window at this moment, in front of the save
            // dialog.
            auto *message = qobject_cast<ZMessageDlg *>(QApplication::activeModalWidget());
            QVERIFY(message);
            title = message->windowTitle();
            text = message->text();
            QCOMPARE(message->objectName(), QStringLiteral("About"));
            QTest::keyClick(message, Qt::Key_Return);
        });
        QTest::keyClick(&dialog, Qt::Key_F1); // returns once the message is closed
        // Still visible after the message means that the first F1 did not end the dialog. The
        // second F1, with a name filled in, does.
        stillRunning = dialog.isVisible();
        dialog.getNameEdit()->setText(QStringLiteral("shot.png"));
        QTest::keyClick(&dialog, Qt::Key_F1);
    });
    QCOMPARE(title, QStringLiteral("Error"));
    QCOMPARE(text, QStringLiteral("Please enter a file name."));
    QVERIFY(stillRunning);
    QCOMPARE(code, 1);
    QCOMPARE(dialog.getFileName(), QStringLiteral("shot.png"));
}

void TestFileDialogs::saveNameAsTyped()
{
    ZFileSaveDialog dialog;
    FileBrowser *browser = dialog.getBrowser();
    QCOMPARE(run(&dialog,
                 [&] {
                     browser->setDir(tree.path());
                     browser->setCurrentRow(rowOf(browser, QStringLiteral("a.txt")));
                     QCOMPARE(dialog.getNameEdit()->text(), QString()); // a pick does not fill it
                     dialog.getNameEdit()->setFocus();
                     // Only an empty name is refused: three spaces are accepted and come back
                     // untrimmed.
                     QTest::keyClicks(dialog.getNameEdit(), QStringLiteral("   "));
                     QTest::keyClick(&dialog, Qt::Key_F1);
                 }),
             1);
    QCOMPARE(dialog.getFileName(), QStringLiteral("   "));
    QCOMPARE(dialog.getDirPath(), canonical());
}

// Types letters that reach below the line and an accented capital that reaches above it, then
// checks that the one-line field cuts off neither.
void TestFileDialogs::saveNameFieldFitsItsText()
{
    ZFileSaveDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    ZMultiLineEdit *edit = dialog.getNameEdit();
    QTest::keyClicks(edit, QStringLiteral("gjpq,\u00c1g.png"));
    // The typed line, descenders and accents included, lies inside what the
    // field shows.
    const QRect line = edit->cursorRect(edit->textCursor());
    // The cursor must be at least as tall as the font, or a squeezed line could fit the field and
    // still pass the next check.
    QVERIFY2(line.height() >= edit->fontMetrics().height(),
             qPrintable(QString::number(line.height())));
    // cursorRect is in viewport coordinates, so the visible range runs from 0 to the viewport's
    // height less 1.
    QVERIFY2(line.top() >= 0 && line.bottom() < edit->viewport()->height(),
             qPrintable(QStringLiteral("line %1..%2 in a viewport of %3")
                            .arg(line.top())
                            .arg(line.bottom())
                            .arg(edit->viewport()->height())));
}

void TestFileDialogs::saveArrowKeysFocusTheName()
{
    ZFileSaveDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // The focus goes back to the list before each key, so that Right is tested on its own and not
    // from the name field where Left put it.
    for (Qt::Key key : {Qt::Key_Left, Qt::Key_Right}) {
        dialog.getBrowser()->setFocus();
        QTest::keyClick(dialog.getBrowser(), key);
        QCOMPARE(QApplication::focusWidget(), dialog.getNameEdit());
    }
    // Other keys still reach the list: Down moves the highlight there.
    dialog.getBrowser()->setFocus();
    dialog.getBrowser()->setCurrentRow(0);
    QTest::keyClick(dialog.getBrowser(), Qt::Key_Down);
    QCOMPARE(dialog.getBrowser()->currentRow(), 1);
}

// The accepted run stores "first" and the root folder. The rejected run changes both the name and
// the folder on screen, and neither reaches the results.
void TestFileDialogs::saveReject()
{
    ZFileSaveDialog dialog;
    run(&dialog, [&] {
        dialog.getNameEdit()->setText(QStringLiteral("first"));
        QTest::keyClick(&dialog, Qt::Key_F1);
    });
    QCOMPARE(run(&dialog,
                 [&] {
                     dialog.getNameEdit()->setText(QStringLiteral("second"));
                     dialog.getBrowser()->setDir(tree.path());
                     QTest::keyClick(&dialog, Qt::Key_F2);
                 }),
             0);
    QCOMPARE(dialog.getFileName(), QStringLiteral("first"));
    QCOMPARE(dialog.getDirPath(), QStringLiteral("/"));
}

// The dialogs are widgets, so this main makes a QApplication. The .moc include below it is needed
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestFileDialogs)
#include "tst_filedialogs.moc"
