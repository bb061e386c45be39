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
    // A run that could not start, or not go on, counts the shots asked for.
    if (!outcome.noSource.isEmpty() || !outcome.lost.isEmpty())
        lines << texts.at(LanguagePacks::Incomplete)
                     .arg(outcome.saved)
                     .arg(times)
                     .arg(outcome.noSource.isEmpty() ? outcome.firstFailure : outcome.noSource);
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
