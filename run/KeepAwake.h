#pragma once

#include <memory>

// Keeps the desktop from blanking or locking the screen while it lives: a
// run's pictures are of the desktop, not of a black or a lock screen. This
// one does nothing; forThisSession() asks the session's screen saver
// (ScreenSaverInhibit) where there is a session bus.
class KeepAwake
{
public:
    KeepAwake() = default;
    virtual ~KeepAwake() = default;

    KeepAwake(const KeepAwake &) = delete;
    KeepAwake &operator=(const KeepAwake &) = delete;

    static std::unique_ptr<KeepAwake> forThisSession();
};
