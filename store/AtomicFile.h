#pragma once

#include <QByteArray>
#include <QString>

// Replaces a file as a whole: the bytes go to a hidden temporary file in the
// same folder, which is then renamed over the target. A reader (or a process
// killed half-way) sees the old file or the new one, never a mix.
namespace AtomicFile {

// Prefix of every temporary file, so that leftovers of a killed process can be
// recognised (and are hidden from people browsing the folder).
inline constexpr char tempPrefix[] = ".vistrel-";

// Writes `data` to `path`. On failure returns false, leaves the old file (if
// any) untouched, removes the temporary file and puts the reason in `error`.
// With `durable`, the data is flushed to the disk before the rename.
bool write(const QString &path, const QByteArray &data, bool durable, QString *error = nullptr);

// What create() did.
enum class Created
{
    Written, // the file is there, whole
    Taken,   // something else has the name: nothing was written
    Failed,  // nothing was written; the reason is in `error`
};

// Writes `data` to a new file `path`, whole or not at all, and never replaces
// anything that has the name, even when another process takes it meanwhile.
// With `durable`, the data is on the disk before the file has its name. On a
// file system with neither RENAME_NOREPLACE nor hard links, the name is
// looked at and taken under a lock on the folder: this keeps out other
// callers of create(), not other programs.
Created create(const QString &path, const QByteArray &data, bool durable, QString *error = nullptr);

// Flushes `folder`'s entries to the disk: the names of files created or
// renamed there survive a power cut once this has returned.
bool syncFolder(const QString &folder);

// Whether anything has the name `path`: a file, a folder, or a link, even one
// that points nowhere. Writing there would replace or follow it.
bool exists(const QString &path);

// Removes temporary files of processes that no longer run from `folder`.
void removeStale(const QString &folder);

} // namespace AtomicFile
