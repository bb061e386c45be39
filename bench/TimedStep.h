#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <unistd.h>

class Shooter;

namespace Bench {

// A shot in a run comes after a wait of seconds: the caches are cold.
constexpr useconds_t coldSleepUs = 1000 * 1000;

// One step of a run, after a pause (by default one that leaves the caches
// cold): take, then publish under a new name, durably. Adds its time and
// where it went to `t` under `key` ("step": also the parts); returns the PNG
// bytes (empty on failure).
QByteArray timedStep(Shooter &shooter, const QString &file, const QString &key,
                     QMap<QString, QList<double>> &t, QString *why,
                     useconds_t pauseUs = coldSleepUs);

} // namespace Bench
