#pragma once

#include <QList>
#include <QStringList>

#include <sys/types.h>

namespace Measure {

// The p-th percentile (0-100) of `values`, between neighbours; -1 when empty.
double percentile(QList<double> values, double p);
double nowMs();

// Runs a program to its end; returns the wall time in ms, or -1 on failure.
double runMs(const QString &program, const QStringList &args);

// Starts a program; returns its process id.
pid_t start(const QString &program, const QStringList &args);

// Peak resident size of a running process, in KiB (VmHWM).
long peakKiB(pid_t pid);

} // namespace Measure
