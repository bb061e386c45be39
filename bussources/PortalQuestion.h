#pragma once

#include "PortalPreflight.h"

#include <QtGlobal>

// What a run on GNOME makes of the state of the question "Allow Applications
// to Take Screenshots?" while it waits for the answer.
//
// GNOME Shell shows one such question at a time, and exports an object under
// /org/freedesktop/portal/desktop/request on org.gnome.Shell while it is up.
// The portal waits 25 s for the answer (D-Bus's default timeout), then gives
// up and leaves the question up: an answer given after that is not kept, and
// only an answer takes the question down (Request.Close does not: GNOME 43
// leaves it up, GNOME 48 does not even answer the call). The portal of GNOME 43 then never answers the request; that
// of GNOME 48 (xdg-desktop-portal 1.20) fails it. A request made while a
// question is up shows none: GNOME 43's portal never answers it, GNOME 48's
// fails it at once.
//
// So a run asks only while no question is up, waits while one is (or until
// it is stopped: nothing else can take it down), and asks again where its
// answer came too late to count.
namespace PortalQuestion {

// What the run knows at one look, some time after its request.
struct Seen
{
    bool answered = false; // the portal answered the request
    uint code = 2;         // its response code, where it answered
    PortalPreflight::Stored stored = PortalPreflight::Stored::Unknown;
    bool shell = false;  // GNOME Shell says whether a question is up
    bool up = false;     // a question is up now
    bool seenUp = false; // one was up at some look since the request
    qint64 goneMs = 0;   // since the first look that found none, after one was up
    qint64 waitedMs = 0; // since the request
};

enum class Next
{
    Wait,      // look again a little later
    Allowed,   // the portal took the picture
    Cancelled, // the portal says the user cancelled
    Refused,   // the user denied it, or the portal failed
    TooLate,   // nobody answered in time, or no question showed: ask again
    NoAnswer,  // no question came, and the portal did not answer in time
};

// How long an answer may take to come once the question went, where it was
// kept (the portal takes the picture first), and where nothing was kept.
constexpr qint64 keptMs = 60000;
constexpr qint64 lateMs = 5000;
// How long the shell may take to show the question. One asked while the last
// one is still closing never shows: the shell takes that one down first.
constexpr qint64 unseenMs = 10000;

// `answerMs` is the time the portal gets to answer where no question is up.
Next next(const Seen &seen, qint64 answerMs);

} // namespace PortalQuestion
