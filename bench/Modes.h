#pragma once

#include <QString>

// The measures of vistrel_bench, one for each of its modes (see main()). Each
// prints its rows of the table and returns the program's exit status.
namespace Bench {

// A shot, Vistrel and peers, in shuffled rounds.
int rounds(const QString &content, int count, const QString &dataFile, const QString &vistrel);
// Deflate libraries and levels.
int encoders(const QString &content);
// PNG, JPEG and WebP, and --skip-unchanged on a still screen.
int formats(const QString &content);
// Start-up and idle memory.
int startup(const QString &vistrel, const QString &bare, int count);
// Peak memory, 1 and 15 shots.
int memory(const QString &vistrel);
// When the files of a run land.
int timing(const QString &vistrel, const QString &log);
// How late a run's wait ends.
int waits();
// One grab of the display's source.
int grab(bool portal);
// Where the time of a step goes.
int steps(int count, int pauseMs, bool changed);
// The first step of a process.
int first(int waitMs);
// A shot of a region and of one monitor against one of the whole desktop.
int parts(const QString &content, int count);
// Screen copy against grim, or the portal against its round trip.
int waylandRounds(const QString &content, const QString &outputs, int count, bool portal);

} // namespace Bench
