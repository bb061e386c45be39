#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The handset's settings store: named text entries in named groups, kept in
// one UTF-8 text file. The layout is described in docs/store-format.md.
class ZConfig
{
public:
    // With `autoWrite` true every write reaches the file before writeEntry()
    // returns; otherwise writes are kept until flush() or destruction.
    ZConfig(const QString &fileName, bool autoWrite = true);
    ~ZConfig();

    ZConfig(const ZConfig &) = delete;
    ZConfig &operator=(const ZConfig &) = delete;

    QString readEntry(const QString &group, const QString &key,
                      const QString &def = QString()) const;
    int readNumEntry(const QString &group, const QString &key, int def = 0) const;

    // False when the entry cannot be stored: a name the layout cannot hold, or
    // a file that cannot be replaced (missing folder, read-only file). The old
    // file is then left as it was.
    bool writeEntry(const QString &group, const QString &key, const QString &value);
    bool writeEntry(const QString &group, const QString &key, int value);
    // Stores `value` unless the file holds a larger number there by the time
    // it is written (another process may have written it meanwhile).
    bool raiseNumEntry(const QString &group, const QString &key, int value);

    // Writes what is pending; true when nothing is pending or the file was written.
    bool flush();

    // Largest file the store reads; what lies beyond is not read, and such a
    // file is never replaced, so nothing of it is lost.
    static constexpr qint64 maxFileSize = 8 * 1024 * 1024;

private:
    struct Line
    {
        QByteArray raw;
        QString group; // the group the line belongs to
        QString key;   // empty unless the line is an entry
        bool header = false;
    };
    struct Change
    {
        QString group, key, value;
        bool raise = false; // only if it is larger than the stored number
    };

    static QList<Line> parse(const QByteArray &data);
    static const Line *find(const QList<Line> &lines, const QString &group, const QString &key);
    static QString valueOf(const Line &line);
    static bool apply(QList<Line> &lines, const Change &change);
    bool load(QList<Line> &lines, bool *whole) const;
    bool canReplace() const;
    bool commit();

    QString path;
    bool autoWrite;
    QList<Line> lines;
    QList<Change> pending;
};
