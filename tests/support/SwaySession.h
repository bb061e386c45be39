#pragma once

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

// A Wayland session of its own for one test: Debian's sway on its headless
// backend, with one output that shows a known background picture. Sway
// refuses to run as root, so under root it runs as "nobody", in a runtime
// folder of that user's.
class SwaySession
{
public:
    // With `xwayland`, X programs can join the session on xDisplay().
    SwaySession(const QImage &background, bool xwayland = false);
    ~SwaySession();

    SwaySession(const SwaySession &) = delete;
    SwaySession &operator=(const SwaySession &) = delete;

    // Whether sway came up and its output shows the background.
    bool isReady() const { return ready; }
    // Why it is not ready, with what sway said.
    QString whyNot() const;
    QString waylandDisplay() const; // the socket's absolute path
    QString xDisplay() const { return xName; }

    // Runs swaymsg with `arguments`; true when sway said it succeeded.
    bool swaymsg(const QStringList &arguments) const;
    // What swaymsg with `arguments` printed; `ok` says whether it succeeded.
    QByteArray ask(const QStringList &arguments, bool *ok) const;
    // Waits until a window of this title has the keyboard focus.
    bool waitForFocus(const QString &title) const;
    // Adds an output of `size` pixels at `position`, showing `picture`, with
    // `scale` pixels to a unit of the desktop.
    bool addOutput(QSize size, QPoint position, const QImage &picture, const QString &transform,
                   double scale = 1);

    // The environment of a Wayland client of this session.
    QProcessEnvironment environment() const;
    // `command` as it must be started to reach XWayland, which admits only
    // the session's own user, and a folder that user may write to.
    QStringList asSessionUser(const QStringList &command) const;
    QString userFolder() const;

    // What the outputs show now, through the compositor's screen copy.
    QImage grab() const;

private:
    QString writePicture(const QImage &picture, const QString &name) const;
    QString ipcSocket() const;

    QTemporaryDir dir;
    QProcess sway;
    QString xName;
    int outputs = 1;
    bool ready = false;
};
