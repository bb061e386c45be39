#pragma once

#include "RunParameters.h"

#include <QByteArrayList>
#include <QString>
#include <QStringList>

// The notice tool's arguments at the end of a run of `times` shots to
// `place`, in the pack's `texts` (LanguagePacks::runTexts). When one did not
// go as it should, it says so: how many of the shots were saved and why the
// first one failed, and why the last number was not stored.
QByteArrayList noticeArguments(const QString &place, int times, const RunOutcome &outcome,
                               const QStringList &texts);
