#pragma once

#include "ScreenSource.h"

#include <utility>

// Stands in for a source that cannot be had (its module is missing, its
// server is out of reach, no source serves the display) and says why at
// each grab, so that a run reports it the way it reports any failed shot.
class UnavailableSource : public ScreenSource
{
public:
    UnavailableSource(SourceChoice::Kind kind, QString reason)
        : unavailable(kind), reason(std::move(reason))
    {
    }

    Frame grab(QString *why) override
    {
        *why = reason;
        return {};
    }
    SourceChoice::Kind kind() const override { return unavailable; }
    QString prepare() override { return reason; }

private:
    SourceChoice::Kind unavailable;
    QString reason;
};
