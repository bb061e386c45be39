/*
 * Turns a run's outcome into the notice's arguments: one fixed text for a complete run, otherwise
 * lines gathered from the counts, the failure and the store's error.
 */
#include "RunNotice.h"

#include "LanguagePacks.h"

QByteArrayList noticeArguments(const QString &place, int times, const RunOutcome &outcome,
                               const QStringList &texts)
{
    // Where shots were skipped as unchanged, it says how many of each.
    const QString counts =
        outcome.unchanged > 0
            ? texts.at(LanguagePacks::Counts).arg(outcome.saved).arg(outcome.unchanged) +
                  QLatin1Char('\n')
            : QString();
    // A stopped run is complete too if its taken shots were all saved or unchanged and the number
    // stored. One arg() call fills all three values, so a %1 in `place` stays as it is.
    if (outcome.complete())
        return {"Screenshots", "complete",
                QStringLiteral("The interception of a total of%1exaggerate\n%2Go %3 View the "
                               "results")
                    .arg(QString::number(times), counts, place)
                    .toUtf8(),
                "2"};
    // With 5 taken, 2 unchanged and 2 saved, a run not cut short reports 2 of 3.
    QStringList lines;
    // join() adds the line breaks, so the one ending `counts` is dropped.
    if (!counts.isEmpty())
        lines << counts.chopped(1);
    // A run that could not start, or not go on, counts the shots asked for.
    if (!outcome.noSource.isEmpty() || !outcome.lost.isEmpty())
        lines << texts.at(LanguagePacks::Incomplete)
                     .arg(outcome.saved)
                     .arg(times)
                     .arg(outcome.noSource.isEmpty() ? outcome.firstFailure : outcome.noSource);
    else if (outcome.saved + outcome.unchanged != outcome.taken)
        lines << texts.at(LanguagePacks::Incomplete)
                     .arg(outcome.saved)
                     .arg(outcome.taken - outcome.unchanged)
                     .arg(outcome.firstFailure);
    if (!outcome.notStored.isEmpty())
        lines << texts.at(LanguagePacks::NotStored).arg(outcome.notStored);
    lines << QStringLiteral("Go %1 View the results").arg(place);
    return {"Screenshots", "incomplete", lines.join('\n').toUtf8(), "2"};
}
