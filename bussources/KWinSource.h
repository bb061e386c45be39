#pragma once

#include "ScreenSource.h"

#include <QSize>

#include <memory>

class BusThread;

// KWin's own screenshot interface (org.kde.KWin.ScreenShot2), on KDE
// Plasma's Wayland session: the picture comes raw, through a pipe that the
// caller hands over, without the portal's file. KWin lets in only programs
// whose desktop entry names the interface among its restricted ones
// (X-KDE-DBUS-Restricted-Interfaces) by the path of their executable, as the
// installed Vistrel's does. Where KWin is not there or keeps this program
// out, the desktop portal takes the pictures instead.
class KWinSource : public ScreenSource
{
public:
    // How long KWin may take to hand a picture over.
    static constexpr int answerMs = 10000;

    // `desktop` is the desktop's size in pixels where it is known: a picture
    // larger than twice that is not taken.
    explicit KWinSource(QSize desktop);
    ~KWinSource() override;

    KWinSource(const KWinSource &) = delete;
    KWinSource &operator=(const KWinSource &) = delete;

    Frame grab(QString *why) override;
    // KWin, or the portal once the portal stands in.
    SourceChoice::Kind kind() const override;
    // Whether KWin takes pictures for this program: one of a single pixel
    // tells. Where it does not, the portal gets ready instead.
    QString prepare() override;
    // KWin's screens, by the names its screen capture takes.
    DesktopLayout layout() override;
    // KWin grabs an area itself, and puts the pointer in where asked; the
    // portal, where it stands in, cannot.
    SourceAbilities abilities() const override;
    void aim(QRect area, bool pointer) override;

private:
    // The picture that KWin's `method` takes with `arguments`, the pointer
    // in it where `withPointer`.
    Frame capture(const QString &method, const QVariantList &arguments, bool withPointer,
                  QString *why);

    QSize desktop, largest;
    std::vector<Monitor> screens; // as layout() found them
    QRect area;                   // the part of the desktop grabbed, null for the whole
    QString screen;               // the screen that is that part, where it is one
    bool pointer = false;
    BusThread *bus;                        // deleted once it ends (BusThread::finish)
    std::unique_ptr<ScreenSource> instead; // the portal, where KWin does not serve
    bool interfaceMissing = false;         // KWin runs without its screenshot interface
};
