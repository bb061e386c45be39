#include "RunNotice.h"

#include "LanguagePacks.h"

QByteArrayList noticeArguments(const QString &place, int times, const RunOutcome &outcome,
                               const QStringList &texts)
{
    if (outcome.complete())
        return {"Screenshots", "complete",
                QStringLiteral("The interception of a total of%1exaggerate\nGo %2 View the results")
                    .arg(QString::number(times), place)
                    .toUtf8(),
                "2"};
    QStringList lines;
    if (!outcome.noSource.isEmpty())
        lines << texts.at(LanguagePacks::Incomplete).arg(0).arg(times).arg(outcome.noSource);
    else if (outcome.saved != outcome.taken)
        lines << texts.at(LanguagePacks::Incomplete)
                     .arg(outcome.saved)
                     .arg(outcome.taken)
                     .arg(outcome.firstFailure);
    if (!outcome.notStored.isEmpty())
        lines << texts.at(LanguagePacks::NotStored).arg(outcome.notStored);
    lines << QStringLiteral("Go %1 View the results").arg(place);
    return {"Screenshots", "incomplete", lines.join('\n').toUtf8(), "2"};
}
