#pragma once

#include "RunParameters.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <memory>

// The progress of a running series, shown to the user while it runs. This
// one shows nothing; forThisSession() gives the desktop's notification
// where there is one (NotificationProgress).
class RunProgress
{
public:
    RunProgress() = default;
    virtual ~RunProgress() = default;

    RunProgress(const RunProgress &) = delete;
    RunProgress &operator=(const RunProgress &) = delete;

    // Before the first wait: nothing taken yet, the first shot at `next`.
    virtual void started(qint64 /*nextMs*/) {}
    // After each shot: the run's counts so far (its `taken` the shot's
    // number), its file (empty for one skipped as unchanged) and whether it
    // was saved, and when the next one comes (-1 after the last).
    virtual void shotTaken(const RunOutcome & /*sofar*/, const QString & /*file*/, bool /*saved*/,
                           qint64 /*nextMs*/)
    {
    }
    // The run is over: the progress goes away.
    virtual void finished() {}

    // How long before each shot the progress must be off the screen, so
    // that no picture shows it; beforeShot() is then called. 0 when it
    // shows nothing on the screen. awaitWithdrawn() returns, right before
    // the shot, once the desktop has taken it away (or given up on that).
    virtual qint64 leadMs() const { return 0; }
    virtual void beforeShot() {}
    virtual void awaitWithdrawn() {}

    // The progress of a run of `times` shots for this desktop session, with
    // the pack's progress texts (LanguagePacks::runTexts); its Stop asks the
    // run to end (RunStop).
    static std::unique_ptr<RunProgress> forThisSession(int times, const QStringList &texts);
};
