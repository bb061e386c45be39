/*
 * Checks the starting values of global state, the directory derived from argument 0, and the
 * decoding of UTF-8 bytes. Qt Test runs the slots in the order they are declared, and
 * initialValues() has to come before programDir(), which leaves a directory behind in the shared
 * ProgDir.
 */
#include "ProcessState.h"

#include <QtTest>

#include <memory>
#include <vector>

// getProgramDir() reads argument 0 of the running application, so each case
// builds a short-lived application with its own argv.
class TestProcessState : public QObject
{
    Q_OBJECT
private slots:
    void initialValues();
    void programDir_data();
    void programDir();
    void chineseAndEnglish_data();
    void chineseAndEnglish();
};

void TestProcessState::initialValues()
{
    QCOMPARE(aux, -1);
    QCOMPARE(val, 0);
    QVERIFY(param == nullptr);
    QVERIFY(inifile == nullptr);
    QVERIFY(list.isEmpty());
    QVERIFY(ProgDir.isEmpty());
}

void TestProcessState::programDir_data()
{
    QTest::addColumn<QByteArray>("argv0");
    QTest::addColumn<QString>("dir");
    QTest::newRow("absolute") << QByteArray("/a/b/prog") << QStringLiteral("/a/b/");
    QTest::newRow("at the root") << QByteArray("/prog") << QStringLiteral("/");
    // Without a slash there is no directory part. The other rows keep everything up to and
    // including the last slash, and a relative path stays relative.
    QTest::newRow("bare name") << QByteArray("prog") << QString();
    QTest::newRow("relative") << QByteArray("./bin/prog") << QStringLiteral("./bin/");
    QTest::newRow("trailing slash") << QByteArray("/a/b/") << QStringLiteral("/a/b/");
}

void TestProcessState::programDir()
{
    QFETCH(QByteArray, argv0);
    QFETCH(QString, dir);
    int argc = 1;
    char *argv[] = {argv0.data(), nullptr};
    // The application refers to argc and argv for its whole life, so they are declared before it.
    // It ends with the row, which lets the next row create its own.
    QCoreApplication app(argc, argv);
    QCOMPARE(getProgramDir(), dir);
    QCOMPARE(ProgDir, dir);
}

void TestProcessState::chineseAndEnglish_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("ASCII") << QByteArray("Vistrel 5Seconds") << QStringLiteral("Vistrel 5Seconds");
    QTest::newRow("empty") << QByteArray("") << QString();
    QTest::newRow("Spanish") << QByteArray("Espa\xc3\xb1ol") << QStringLiteral(u"Español");
    // Three bytes make one character here, so six bytes give a string of length 2.
    QTest::newRow("Chinese") << QByteArray("\xe4\xb8\xad\xe6\x96\x87") << QStringLiteral(u"中文");
    QTest::newRow("Russian") << QByteArray("\xd0\xa0\xd1\x83\xd1\x81") << QStringLiteral(u"Рус");
}

void TestProcessState::chineseAndEnglish()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(ChineseAndEnglish(bytes.constData()), text);
}

// The macro must not create an application, as only one may exist at a time and programDir()
// builds its own.
QTEST_APPLESS_MAIN(TestProcessState)
#include "tst_processstate.moc"
