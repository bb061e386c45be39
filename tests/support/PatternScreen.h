#pragma once

#include "Xvfb.h"

#include <QImage>
#include <QProcess>
#include <QRect>

// An X display of its own that shows testPattern() over the whole screen.
class PatternScreen
{
public:
    // `picture` names what to show: "pattern", "fractal", "desktop" or
    // "photo:FILE".
    // `serverArguments` go to Xvfb; each of `monitors` becomes a RandR
    // monitor of the screen, named "M" and its left edge ("M1920"), and
    // they are the only ones, as a desktop with several monitors has them.
    explicit PatternScreen(QSize size, const QString &picture = QStringLiteral("pattern"),
                           const QStringList &serverArguments = {},
                           const QList<QRect> &monitors = {});
    ~PatternScreen();

    bool isReady() const { return ready; }
    // Why it is not ready, with what its server said.
    QString whyNot() const;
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
