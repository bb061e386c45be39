#pragma once

#include <QSize>
#include <QString>
#include <QStringList>

#include <sys/types.h>

// A virtual X display of its own for one test, on a free display number.
class Xvfb
{
public:
    // `arguments` go to the server as well, e.g. {"-extension", "MIT-SHM"}.
    explicit Xvfb(QSize size, const QStringList &arguments = {});
    ~Xvfb();

    Xvfb(const Xvfb &) = delete;
    Xvfb &operator=(const Xvfb &) = delete;

    bool isRunning() const { return !name.isEmpty(); }
    // Ends the server now: its clients' connections break, as they do when
    // a desktop's server goes away under them.
    void stop();
    // Why it is not running, with what the server said.
    QString whyNot() const;
    QString display() const { return name; }
    QSize size() const { return screenSize; }

private:
    QByteArray logPath; // the server's standard error
    pid_t pid = -1;
    QString name;
    QSize screenSize;
};
