#pragma once

#include "RunParameters.h"

#include <QString>

// Where a run's shots go, and what the notice names.
struct Destination
{
    QString folder;            // with its closing "/"; empty for standard output
    QString place;             // as the notice names it
    bool storesCounter = true; // the number goes to the store at the end
    int counter = 0;           // the number of the last file there
};

// Where the shots of `run` go, its folder made when missing. `hasStore`
// says whether the device has a settings store: without one (no memory
// card) the numbers go on from the files instead.
Destination destinationOf(const RunParameters &run, bool hasStore);
