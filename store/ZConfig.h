#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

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

    // False when the entry cannot be stored: a name the layout cannot hold, a
    // file that cannot be replaced (missing folder, read-only file), or a
    // lock that another writer holds for longer than half a minute (or until
    // a stop, see setStopSignal()); nothing is ever written without the lock. The old file is then
    // left as it was.
    bool writeEntry(const QString &group, const QString &key, const QString &value);
    bool writeEntry(const QString &group, const QString &key, int value);
    // Stores `value` unless the file holds a larger number there by the time
    // it is written (another process may have written it meanwhile).
    bool raiseNumEntry(const QString &group, const QString &key, int value);

    // A write waiting for another writer's lock stops waiting once `fd` (a
    // stop signal) is readable: it then fails unless the lock is free at once.
    void setStopSignal(int fd) { stopSignal = fd; }

    // Writes what is pending; true when nothing is pending or the file was written.
    bool flush();

    // Why the last write that failed failed.
    QString errorString() const { return error; }

    // Largest file the store reads; what lies beyond is not read, and such a
    // file is never replaced, so nothing of it is lost.
    static constexpr qint64 maxFileSize = 8 * 1024 * 1024;

private:
    // The file as read, and where its lines of meaning lie in it. Blank lines
    // get no record of their own, and a record takes 12 bytes whatever its
    // length: memory stays a small multiple of the file's size.
    struct Line
    {
        enum Kind : quint32
        {
            Header,
            Entry,
            Other, // a comment, or text that is neither
        };
        qint32 begin = 0, end = 0; // the line's bytes, without its '\n'
        quint32 groupAndKind = 0;  // index in Document::groups, and the kind
        int group() const { return int(groupAndKind >> 2); }
        Kind kind() const { return Kind(groupAndKind & 3); }
    };
    struct Document
    {
        QByteArray data;
        QList<Line> lines;
        QStringList groups{QString()}; // 0: before the first group line
        bool crlf = false;             // its lines end in CR LF
    };
    struct Change
    {
        QString group, key, value;
        bool raise = false; // only if it is larger than the stored number
    };

    static Document parse(QByteArray data);
    static const Line *find(const Document &doc, const QString &group, const QString &key);
    static QString valueOf(const Document &doc, const Line &line);
    static void apply(Document &doc, const Change &change);
    bool queue(const Change &change);
    bool load(Document &doc, const QString &file, bool *whole) const;
    QString target() const;
    bool canReplace() const;
    bool commit();

    QString path;
    bool autoWrite;
    int stopSignal = -1;
    QString error;
    Document doc;
    QList<Change> pending;
};
