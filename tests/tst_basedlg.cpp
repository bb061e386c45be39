/*
 * Checks the dialog base class: its meta-object, its state after construction, and how exec(),
 * done(), accept() and reject() work together. Because exec() blocks, a case first queues a zero
 * timer that fires inside the dialog's loop and closes it, then compares the returned code. One
 * application object, made in main(), serves all the cases.
 */
#include "MyBaseDlg.h"
#include "ZApplication.h"

#include <QMetaMethod>
#include <QTimer>
#include <QtTest>

namespace {

// Calls one of the dialog's protected slots, as a soft key or a subclass would.
void invoke(MyBaseDlg *dlg, const char *slot, int arg = -1)
{
    // A negative arg stands for a slot without parameters, so negative result codes cannot be sent
    // this way. Calling by name goes through the meta-object, which does not enforce C++ access.
    if (arg < 0)
        QMetaObject::invokeMethod(dlg, slot);
    else
        QMetaObject::invokeMethod(dlg, slot, Q_ARG(int, arg));
}

class Recording : public MyBaseDlg
{
    Q_OBJECT
public:
    QList<int> codes;

protected:
    void done(int r) override
    {
        codes.append(r);
        MyBaseDlg::done(r);
    }
};

} // namespace

class TestBaseDlg : public QObject
{
    Q_OBJECT
private slots:
    void metaObjectRecord();
    void constructedHiddenAndModal();
    void execReturnsTheCode_data();
    void execReturnsTheCode();
    void doneWithoutExec();
    void mainWidgetEndsTheApplication();
    void overriddenDoneIsReached();
    void secondExecStartsFromZero();
};

void TestBaseDlg::metaObjectRecord()
{
    const QMetaObject &meta = MyBaseDlg::staticMetaObject;
    QCOMPARE(meta.className(), "MyBaseDlg");
    QCOMPARE(meta.superClass()->className(), "ZKbMainWidget");
    // The offset skips inherited methods, so exactly these three slots, in this order, belong to
    // the class itself.
    QCOMPARE(meta.methodCount() - meta.methodOffset(), 3);
    const char *names[] = {"done(int)", "accept()", "reject()"};
    for (int i = 0; i < 3; ++i) {
        const QMetaMethod method = meta.method(meta.methodOffset() + i);
        QCOMPARE(method.methodSignature(), QByteArray(names[i]));
        QCOMPARE(method.methodType(), QMetaMethod::Slot);
        QCOMPARE(method.access(), QMetaMethod::Protected);
    }
    QCOMPARE(meta.propertyCount(), meta.propertyOffset());
    QCOMPARE(meta.classInfoCount(), meta.classInfoOffset());
}

void TestBaseDlg::constructedHiddenAndModal()
{
    MyBaseDlg dlg;
    QVERIFY(dlg.isHidden());
    QVERIFY(dlg.isWindow());
    QCOMPARE(dlg.windowModality(), Qt::ApplicationModal);
    QCOMPARE(dlg.objectName(), QStringLiteral("ZMainWidget"));
}

void TestBaseDlg::execReturnsTheCode_data()
{
    QTest::addColumn<QByteArray>("action");
    QTest::addColumn<int>("code");
    QTest::newRow("accept") << QByteArray("accept") << 1;
    QTest::newRow("reject") << QByteArray("reject") << 0;
    QTest::newRow("done(7)") << QByteArray("done") << 7;
    QTest::newRow("Escape") << QByteArray("Escape") << 0;
}

void TestBaseDlg::execReturnsTheCode()
{
    QFETCH(QByteArray, action);
    MyBaseDlg dlg;
    // Set from within the loop, because by the time exec() returns the dialog is hidden again.
    bool shownInLoop = false;
    QTimer::singleShot(0, &dlg, [&] {
        shownInLoop = dlg.isVisible();
        if (action == "Escape")
            QTest::keyClick(&dlg, Qt::Key_Escape);
        else
            invoke(&dlg, action.constData(), action == "done" ? 7 : -1);
    });
    QTEST(dlg.exec(), "code");
    QVERIFY(shownInLoop);
    QVERIFY(dlg.isHidden());
}

void TestBaseDlg::doneWithoutExec()
{
    MyBaseDlg dlg;
    QEventLoop outer;
    bool outerEndedEarly = true;
    QTimer::singleShot(0, &dlg, [&] {
        dlg.show();
        invoke(&dlg, "done", 3);
    });
    // If done() wrongly ended the loop it happens to run in, outer.exec() would return before this
    // timer fires and the flag would stay true.
    QTimer::singleShot(100, &outer, [&] {
        outerEndedEarly = false;
        outer.exit();
    });
    outer.exec();
    QVERIFY(!outerEndedEarly);
    QVERIFY(dlg.isHidden());
    QCOMPARE(dlg.result(), 3);
}

void TestBaseDlg::mainWidgetEndsTheApplication()
{
    MyBaseDlg dlg;
    ZApplication::instance()->setMainWidget(&dlg);
    int code = -1;
    // The application's loop runs this timer, which enters exec(); the inner timer then fires in
    // the nested loop. One accept() thus has to give exec() its 1 and also end the application
    // with 0.
    QTimer::singleShot(0, &dlg, [&] {
        QTimer::singleShot(0, &dlg, [&] { invoke(&dlg, "accept"); });
        code = dlg.exec();
    });
    QTimer failsafe;
    // If the application is not ended, this turns a hang into exit code 99 and a failed
    // comparison.
    failsafe.callOnTimeout(qApp, [] { QCoreApplication::exit(99); });
    failsafe.start(5000);
    QCOMPARE(QCoreApplication::exec(), 0);
    QCOMPARE(code, 1);
    ZApplication::instance()->setMainWidget(nullptr);
}

void TestBaseDlg::overriddenDoneIsReached()
{
    Recording dlg;
    QTimer::singleShot(0, &dlg, [&] { invoke(&dlg, "accept"); });
    QCOMPARE(dlg.exec(), 1);
    QTimer::singleShot(0, &dlg, [&] { invoke(&dlg, "reject"); });
    QCOMPARE(dlg.exec(), 0);
    // Both codes are recorded only if accept() and reject() go through the virtual done().
    QCOMPARE(dlg.codes, (QList<int>{1, 0}));
}

void TestBaseDlg::secondExecStartsFromZero()
{
    MyBaseDlg dlg;
    QTimer::singleShot(0, &dlg, [&] { invoke(&dlg, "done", 5); });
    QCOMPARE(dlg.exec(), 5);
    int codeAtStart = -1;
    // Reads the result before closing the dialog: it must be 0 already, not the 5 left by the
    // first exec().
    QTimer::singleShot(0, &dlg, [&] {
        codeAtStart = dlg.result();
        invoke(&dlg, "done", 6);
    });
    QCOMPARE(dlg.exec(), 6);
    QCOMPARE(codeAtStart, 0);
}

int main(int argc, char **argv)
{
    ZApplication app(argc, argv);
    TestBaseDlg test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_basedlg.moc"
