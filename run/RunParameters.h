#pragma once

#include "ImageFormat.h"

#include <QString>
#include <QtGlobal>

// What a series of shots is to do. A run from the screen takes it from the
// process-wide state (snap()); the command line sets it itself.
struct RunParameters
{
    int shots = 1;            // how many
    qint64 intervalMs = 5000; // the wait before each shot
    int savePath = 0;         // the folder made when missing, and the notice's: 0 phone, else card
    int location = 0;         // the folder the files go to: 0 phone, 1 card
    int counter = 5;          // the number of the last file named before the run
    QString output;           // a folder of the user's instead, or "-" for standard output
    bool quiet = false;       // no alert, no progress, no notice
    ImageFormat format = ImageFormat::Png;
    int quality = ImageFormats::defaultQuality; // for JPEG and WebP
    bool skipUnchanged = false;                 // a shot equal to the last one saved is not saved
    QString language; // the pack whose texts it shows; empty: the one the store names
};

// How a series went.
struct RunOutcome
{
    int taken = 0, saved = 0;
    int unchanged = 0;    // taken, and not saved for being equal to the last one saved
    int counter = 0;      // the number of the last file named
    bool stopped = false; // a stop ended it before its last shot
    QString firstFailure; // why the first shot that failed failed
    QString notStored;    // why the last number did not reach the store, when it did not
    QString noSource;     // why no shot could be taken at all, when none could
    QString lost;         // why the run ended early: its display went away

    // Every shot taken was saved, none was lost to a display gone, and the
    // number stored.
    bool complete() const
    {
        return saved + unchanged == taken && notStored.isEmpty() && noSource.isEmpty() &&
               lost.isEmpty();
    }
};
