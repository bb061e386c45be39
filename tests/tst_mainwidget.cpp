/*
 * Checks in-process how a ZKbMainWidget screen handles its title, content widget, soft keys and
 * Escape. The tests build their own parentless screen on the stack, so they share no state and can
 * run in any order. Keys are sent and sizes read after qWaitForWindowExposed, since a window that
 * is not yet up has no settled geometry. In softKeys, a Receiver counts the clicks, and its
 * counters add up over the whole test.
 */
#include "ZKbMainWidget.h"
#include "ZSoftKey.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

// Receives the soft keys' clicks, as a screen's slots would.
class Receiver : public QObject
{
    Q_OBJECT
public:
    int left = 0, right = 0;
public slots:
    void onLeft() { ++left; }
    void onRight() { ++right; }
};

class TestMainWidget : public QObject
{
    Q_OBJECT
private slots:
    void titleAndLayout();
    void softKeys();
    void escapeWithoutRejectIsIgnored();
};

void TestMainWidget::titleAndLayout()
{
    ZKbMainWidget screen(ZHeader::TINY_TYPE, nullptr, "ZMainWidget", 0);
    screen.setMainWidgetTitle(QStringLiteral("Vistrel"));
    QCOMPARE(screen.getMainWidgetTitle(), QStringLiteral("Vistrel"));
    QCOMPARE(screen.windowTitle(), QStringLiteral("Vistrel"));
    QCOMPARE(screen.objectName(), QStringLiteral("ZMainWidget"));
    QVERIFY(screen.isHidden());
    QVERIFY(screen.getVBoxLayout() != nullptr);

    auto *content = new QWidget;
    screen.setContentWidget(content);
    QCOMPARE(screen.getContentWidget(), content);
    QVERIFY(screen.isAncestorOf(content));
    // A content widget its caller deleted is not deleted again on replacement.
    delete content;
    QCOMPARE(screen.getContentWidget(), nullptr);
    content = new QWidget;
    screen.setContentWidget(content);
    QCOMPARE(screen.getContentWidget(), content);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    QCOMPARE(screen.size(), QSize(240, 320));
    screen.hide();
    QVERIFY(!screen.isVisible());
}

void TestMainWidget::softKeys()
{
    ZKbMainWidget screen(ZHeader::TINY_TYPE, nullptr, "ZMainWidget", 0);
    Receiver receiver;
    auto *keys = new ZSoftKey(QString(), &screen, &screen);
    keys->setText(0, QStringLiteral("Options"), 0);
    keys->setText(1, QStringLiteral("About"), 0);
    // The slots are named as strings, so onLeft and onRight have to stay declared as slots of
    // Receiver; renaming one there would still compile here and fail at run time.
    keys->setClickedSlot(0, &receiver, SLOT(onLeft()));
    keys->setClickedSlot(1, &receiver, SLOT(onRight()));
    screen.setSoftKey(keys);
    QCOMPARE(screen.getSoftKey(), keys);
    QCOMPARE(keys->text(0), QStringLiteral("Options"));
    QCOMPARE(keys->text(1), QStringLiteral("About"));
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));

    QTest::keyClick(&screen, Qt::Key_F1);
    QCOMPARE(receiver.left, 1);
    QCOMPARE(receiver.right, 0);
    QTest::keyClick(&screen, Qt::Key_F2);
    QCOMPARE(receiver.right, 1);

    const auto buttons = keys->findChildren<QPushButton *>();
    QCOMPARE(buttons.size(), 2);
    for (QPushButton *button : buttons) {
        // Compares two truths at once: on the 240 wide screen, "Options" has to start left of the
        // middle (x below 120) and "About" must not.
        QCOMPARE(button->text() == QStringLiteral("Options"), button->x() < 120);
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // One press of F1 or F2 above plus one mouse click makes two for each side.
    QCOMPARE(receiver.left, 2);
    QCOMPARE(receiver.right, 2);
}

void TestMainWidget::escapeWithoutRejectIsIgnored()
{
    ZKbMainWidget screen(ZHeader::TINY_TYPE, nullptr, "ZMainWidget", 0);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    QTest::keyClick(&screen, Qt::Key_Escape);
    QVERIFY(screen.isVisible());
}

QTEST_MAIN(TestMainWidget)
#include "tst_mainwidget.moc"
