/*
 * Checks the about box's text, title, soft keys and exit codes. The image path in the text depends
 * on argument 0, so each case builds an application object before its dialog, and the program
 * itself starts without one, since Qt allows only one at a time. The table supplies pairs of
 * argument 0 and expected path; the last case uses the real program folder and drives the dialog
 * by key presses.
 */
#include "ZAboutDialog.h"
#include "ZApplication.h"
#include "ZSoftKey.h"

#include <QLabel>
#include <QTimer>
#include <QtTest>

// The program directory comes from argument 0, so each case runs its own
// application object.
class TestAboutDialog : public QObject
{
    Q_OBJECT
private slots:
    void programDirectory_data();
    void programDirectory();
    void layoutAndKey();
};

void TestAboutDialog::programDirectory_data()
{
    QTest::addColumn<QByteArray>("argv0");
    QTest::addColumn<QString>("image");
    // The expected path is argument 0 up to and including its last slash, then "/img/icon.png". So
    // "/a/b/prog" gives a double slash, and "prog", with no slash, adds nothing in front.
    QTest::newRow("absolute") << QByteArray("/a/b/prog") << QStringLiteral("/a/b//img/icon.png");
    QTest::newRow("bare name") << QByteArray("prog") << QStringLiteral("/img/icon.png");
    QTest::newRow("trailing slash") << QByteArray("/a/b/") << QStringLiteral("/a/b//img/icon.png");
    // The attribute is quoted and escaped, so such folders stay one attribute.
    QTest::newRow("blank in the folder")
        << QByteArray("/opt/my apps/prog") << QStringLiteral("/opt/my apps//img/icon.png");
    QTest::newRow("quote and ampersand in the folder")
        << QByteArray("/o\"&k/prog") << QStringLiteral("/o&quot;&amp;k//img/icon.png");
}

void TestAboutDialog::programDirectory()
{
    QFETCH(QByteArray, argv0);
    QFETCH(QString, image);
    // Qt's application object refers to argc and argv throughout its life, so they are declared
    // before it.
    int argc = 1;
    char *argv[] = {argv0.data(), nullptr};
    ZApplication app(argc, argv);
    ZAboutDialog dlg;
    const QList<QLabel *> labels = dlg.getContentWidget()->findChildren<QLabel *>();
    QCOMPARE(labels.size(), 2);
    QVERIFY(labels.at(0)->pixmap().isNull());
    const QString text = labels.at(1)->text();
    QVERIFY2(text.startsWith(QStringLiteral("<qt><img src=\"") + image +
                             QStringLiteral("\"><br><font size=\"+1\">Vistrel</font>"
                                            "<font size=\"-1\">  v0.2 <br><br>")),
             qPrintable(text));
    QVERIFY(text.endsWith(QStringLiteral("<br></font></qt>")));
    // Three breaks stand in the opening checked above and one in the ending, which leaves three
    // between them.
    QCOMPARE(text.count(QStringLiteral("<br>")), 7);
}

void TestAboutDialog::layoutAndKey()
{
    QByteArray argv0 = qgetenv("VISTREL_BIN_DIR") + "/vistrel";
    int argc = 1;
    char *argv[] = {argv0.data(), nullptr};
    ZApplication app(argc, argv);
    ZAboutDialog dlg;
    QCOMPARE(dlg.getMainWidgetTitle(), QStringLiteral("Vistrel"));
    QCOMPARE(dlg.staticMetaObject.superClass()->className(), "MyBaseDlg");
    // Equal counts mean that the dialog adds no signals or slots of its own.
    QCOMPARE(dlg.metaObject()->methodCount(), MyBaseDlg::staticMetaObject.methodCount());
    ZSoftKey *keys = dlg.getSoftKey();
    QVERIFY(keys);
    QCOMPARE(keys->text(0), QStringLiteral("Aceptar"));
    QCOMPARE(keys->text(1), QString());

    // F1 is key 0; it closes the box as accepted.
    QTimer::singleShot(0, &dlg, [&] { QTest::keyClick(&dlg, Qt::Key_F1); });
    QCOMPARE(dlg.exec(), 1);
    QTimer::singleShot(0, &dlg, [&] { QTest::keyClick(&dlg, Qt::Key_Escape); });
    QCOMPARE(dlg.exec(), 0);
}

QTEST_APPLESS_MAIN(TestAboutDialog)
#include "tst_aboutdialog.moc"
