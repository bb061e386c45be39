#pragma once

#include "Xvfb.h"

#include <QImage>
#include <QProcess>

// An X display of its own that shows testPattern() over the whole screen.
class PatternScreen
{
public:
    // `picture` names what to show: "pattern", "fractal" or "desktop".
    explicit PatternScreen(QSize size, const QString &picture = QStringLiteral("pattern"));
    ~PatternScreen();

    bool isReady() const { return ready; }
    QString display() const { return server.display(); }
    QImage expected() const;
    // The environment for a program that is to run on this display.
    QProcessEnvironment environment() const;

private:
    QString picture;
    Xvfb server;
    QProcess window;
    bool ready = false;
};
