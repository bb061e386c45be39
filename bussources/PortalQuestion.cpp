#include "PortalQuestion.h"

namespace PortalQuestion {

Next next(const Seen &seen, qint64 answerMs)
{
    using PortalPreflight::Stored;
    if (seen.answered) {
        if (seen.code == 0)
            return Next::Allowed;
        if (seen.code == 1)
            return Next::Cancelled;
        // A refusal while a question is still up, with nothing kept: the
        // portal gave up on the answer, or another question was in the way.
        return seen.up && seen.stored == Stored::Unknown ? Next::TooLate : Next::Refused;
    }
    if (seen.up)
        return Next::Wait;
    if (seen.seenUp) {
        // Answered: where the answer was kept the portal takes the picture
        // and answers; where not, it never will.
        const qint64 limit = seen.stored == Stored::Unknown ? lateMs : keptMs;
        return seen.goneMs < limit
                   ? Next::Wait
                   : (seen.stored == Stored::Unknown ? Next::TooLate : Next::NoAnswer);
    }
    if (seen.shell && seen.waitedMs >= unseenMs)
        return Next::TooLate;
    return seen.waitedMs < answerMs ? Next::Wait : Next::NoAnswer;
}

} // namespace PortalQuestion
