#pragma once

#include "PatternScreen.h"
#include "StandIns.h"
#include "TempRoot.h"

#include <QJsonObject>
#include <QObject>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>

// What the tests of the real program's runs share: a pattern screen of their
// own, the user's runtime folder for the lock files, and the ways they start
// the program and read back what it did.
class RunTestCase : public QObject
{
    Q_OBJECT

public:
    // The program `name` that the build made.
    static QString bin(const char *name);

protected:
    static const QString phone;

    std::unique_ptr<PatternScreen> screen;
    QTemporaryDir runtime; // the user's runtime folder, for the lock files

    QProcessEnvironment environment(const TempRoot &root, const StandIns &standIns) const;

    // Starts `arguments` (vistrel's unless given) on the test's display.
    void start(QProcess &process, const TempRoot &root, const StandIns &standIns,
               const QStringList &arguments) const;

    // vistrel ARGUMENTS (or `program`'s) on a session bus of its own, whose
    // notification service records into `log`.
    void startOnBus(QProcess &process, const TempRoot &root, const StandIns &standIns,
                    const QString &log, const QStringList &server, const QStringList &arguments,
                    const QString &program = bin("vistrel"));

    static QList<QJsonObject> calls(const QString &log);
    static QStringList shots(const TempRoot &root);
    static int counter(const TempRoot &root);
    static QByteArray notice(const StandIns &standIns);
    static QByteArray noticeOf(int taken);

    void compareShots(const TempRoot &root, const QStringList &names);
    QStringList lockFiles() const;

private slots:
    void initTestCase();
};
