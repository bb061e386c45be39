#pragma once

#include <QByteArrayList>
#include <QList>
#include <QProcessEnvironment>
#include <QTemporaryDir>

// Recording stand-ins for the handset's alert player (below a device root)
// and notice tool (first on PATH). Each call records the arguments it got,
// exactly, and the time; each also prints, to show that its output stays out
// of ours.
class StandIns
{
public:
    struct Call
    {
        qint64 nanoseconds; // CLOCK_REALTIME, as file times are
        QByteArray program; // "alert" or "showQ"
        QByteArrayList arguments;
    };

    explicit StandIns(const QString &deviceRoot);

    QProcessEnvironment environment(QProcessEnvironment env) const;
    QList<Call> calls() const;

    static constexpr char noise[] = "stand-in noise";

private:
    QTemporaryDir dir;
};
