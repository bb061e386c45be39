// The settings store. Written from scratch rather than on QSettings, whose INI
// flavour turns commas into lists and rewrites files in its own order: this
// store keeps every line it does not change (comments included) and replaces
// the file atomically through AtomicFile.
#include "ZConfig.h"

#include "AtomicFile.h"
#include "RegularFile.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

QString trimBlanks(const QString &s)
{
    qsizetype begin = 0, end = s.size();
    while (begin < end && isBlank(s.at(begin)))
        ++begin;
    while (end > begin && isBlank(s.at(end - 1)))
        --end;
    return s.mid(begin, end - begin);
}

bool isControl(QChar c)
{
    return c.unicode() < 0x20 || c.unicode() == 0x7f;
}

// Group and key names are written bare, so they must survive the reader's
// trimming and must not look like something else.
bool isStorableName(const QString &name, bool isKey)
{
    if (name.isEmpty() || trimBlanks(name) != name)
        return false;
    for (QChar c : name) {
        if (isControl(c) || (isKey && c == QLatin1Char('=')))
            return false;
    }
    const QChar first = name.at(0);
    return !isKey ||
           (first != QLatin1Char('[') && first != QLatin1Char('#') && first != QLatin1Char(';'));
}

int hexValue(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

QString unescape(const QString &quoted)
{
    QString out;
    out.reserve(quoted.size());
    for (qsizetype i = 0; i < quoted.size(); ++i) {
        const QChar c = quoted.at(i);
        if (c != QLatin1Char('\\') || i + 1 == quoted.size()) {
            out += c;
            continue;
        }
        const QChar next = quoted.at(++i);
        switch (next.unicode()) {
        case 'n':
            out += QLatin1Char('\n');
            break;
        case 'r':
            out += QLatin1Char('\r');
            break;
        case 't':
            out += QLatin1Char('\t');
            break;
        case '\\':
            out += QLatin1Char('\\');
            break;
        case '"':
            out += QLatin1Char('"');
            break;
        case 'x':
            if (i + 2 < quoted.size() && hexValue(quoted.at(i + 1)) >= 0 &&
                hexValue(quoted.at(i + 2)) >= 0) {
                out += QChar(hexValue(quoted.at(i + 1)) * 16 + hexValue(quoted.at(i + 2)));
                i += 2;
                break;
            }
            [[fallthrough]];
        default: // an unknown escape stands for itself
            out += QLatin1Char('\\');
            out += next;
        }
    }
    return out;
}

QString parseValue(const QString &text)
{
    const QString v = trimBlanks(text);
    if (v.size() >= 2 && v.startsWith(QLatin1Char('"')) && v.endsWith(QLatin1Char('"')))
        return unescape(v.mid(1, v.size() - 2));
    return v;
}

// A value is written bare unless the reader would alter it; then it is quoted
// and its backslashes, quotes and control characters are escaped.
QString formatValue(const QString &value)
{
    bool quote = !value.isEmpty() && (isBlank(value.front()) || isBlank(value.back()) ||
                                      value.front() == QLatin1Char('"'));
    for (QChar c : value)
        quote = quote || isControl(c);
    if (!quote)
        return value;
    QString out = QStringLiteral("\"");
    for (QChar c : value) {
        switch (c.unicode()) {
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '"':
            out += QLatin1String("\\\"");
            break;
        default:
            if (isControl(c))
                out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

// A stored line's text, without the carriage return of a CRLF file.
QString lineText(QByteArray raw)
{
    if (raw.endsWith('\r'))
        raw.chop(1);
    return QString::fromUtf8(raw);
}

QByteArray entryLine(const QString &key, const QString &value)
{
    return (key + QLatin1String(" = ") + formatValue(value)).toUtf8();
}

// Reads a regular file; anything else (a folder, a pipe, a device) reads as
// empty, and never blocks.
bool readRegularFile(const QString &path, qint64 limit, QByteArray *data, bool *whole)
{
    *whole = true;
    struct stat st
    {
    };
    const int fd =
        RegularFile::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC, 0, &st);
    if (fd < 0)
        return false;
    data->resize(qsizetype(std::min<qint64>(st.st_size, limit)));
    data->resize(RegularFile::transfer(::pread, fd, data->data(), data->size()));
    *whole = st.st_size <= limit;
    ::close(fd);
    return true;
}

// An advisory lock on the store's folder (the file itself is replaced by
// every write, so it cannot carry the lock). A holder that does not let go
// within a few seconds is waited for no longer.
class FolderLock
{
public:
    explicit FolderLock(const QString &folder)
        : fd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        for (int tries = 0; fd >= 0 && tries < 500; ++tries) {
            if (flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK)
                return;
            usleep(10000);
        }
    }
    ~FolderLock()
    {
        if (fd >= 0)
            ::close(fd);
    }
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;

private:
    int fd;
};

} // namespace

ZConfig::ZConfig(const QString &fileName, bool autoWrite) : path(fileName), autoWrite(autoWrite)
{
    bool whole = true;
    load(lines, &whole);
}

ZConfig::~ZConfig()
{
    flush();
}

bool ZConfig::load(QList<Line> &into, bool *whole) const
{
    QByteArray data;
    const bool regular = readRegularFile(path, maxFileSize, &data, whole);
    into = parse(data);
    return regular;
}

QList<ZConfig::Line> ZConfig::parse(const QByteArray &data)
{
    QList<Line> result;
    QString group;
    qsizetype pos = data.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (pos < data.size()) {
        qsizetype end = data.indexOf('\n', pos);
        if (end < 0)
            end = data.size();
        Line line;
        line.raw = data.mid(pos, end - pos);
        pos = end + 1;
        const QString text = trimBlanks(lineText(line.raw));
        if (text.startsWith(QLatin1Char('[')) && text.endsWith(QLatin1Char(']'))) {
            group = trimBlanks(text.mid(1, text.size() - 2));
            line.header = true;
        } else if (!text.isEmpty() && !text.startsWith(QLatin1Char('#')) &&
                   !text.startsWith(QLatin1Char(';'))) {
            const qsizetype eq = text.indexOf(QLatin1Char('='));
            if (eq > 0)
                line.key = trimBlanks(text.left(eq));
        }
        line.group = group;
        result.append(line);
    }
    return result;
}

QString ZConfig::readEntry(const QString &group, const QString &key, const QString &def) const
{
    for (auto it = pending.crbegin(); it != pending.crend(); ++it) {
        if (it->group == group && it->key == key)
            return it->value;
    }
    const Line *line = find(lines, group, key);
    return line ? valueOf(*line) : def;
}

const ZConfig::Line *ZConfig::find(const QList<Line> &lines, const QString &group,
                                   const QString &key)
{
    // The last occurrence of a key wins, as it would for a later assignment.
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        if (it->key == key && it->group == group && !it->key.isEmpty())
            return &*it;
    }
    return nullptr;
}

QString ZConfig::valueOf(const Line &line)
{
    const QString text = lineText(line.raw);
    return parseValue(text.mid(text.indexOf(QLatin1Char('=')) + 1));
}

int ZConfig::readNumEntry(const QString &group, const QString &key, int def) const
{
    bool ok = false;
    const int value = readEntry(group, key).toInt(&ok, 10);
    return ok ? value : def;
}

bool ZConfig::writeEntry(const QString &group, const QString &key, int value)
{
    return writeEntry(group, key, QString::number(value));
}

bool ZConfig::raiseNumEntry(const QString &group, const QString &key, int value)
{
    if (!isStorableName(group, false) || !isStorableName(key, true))
        return false;
    pending.append({group, key, QString::number(value), true});
    if (autoWrite)
        return commit();
    return canReplace();
}

bool ZConfig::writeEntry(const QString &group, const QString &key, const QString &value)
{
    if (!isStorableName(group, false) || !isStorableName(key, true))
        return false;
    pending.append({group, key, value});
    if (autoWrite)
        return commit();
    return canReplace();
}

bool ZConfig::flush()
{
    return pending.isEmpty() || commit();
}

bool ZConfig::canReplace() const
{
    const QFileInfo info(path);
    return info.dir().exists() && (!info.exists() || (info.isFile() && info.isWritable()));
}

bool ZConfig::apply(QList<Line> &into, const Change &change)
{
    if (change.raise) {
        const Line *stored = find(into, change.group, change.key);
        bool ok = false;
        const int number = stored ? valueOf(*stored).toInt(&ok, 10) : 0;
        if (ok && number > change.value.toInt())
            return true;
    }
    qsizetype lastOfGroup = -1;
    for (qsizetype i = into.size() - 1; i >= 0; --i) {
        const Line &line = into.at(i);
        if (line.group != change.group)
            continue;
        if (lastOfGroup < 0)
            lastOfGroup = i;
        if (line.key == change.key) {
            const bool crlf = line.raw.endsWith('\r');
            into[i].raw = entryLine(change.key, change.value) + (crlf ? "\r" : "");
            return true;
        }
    }
    Line entry{entryLine(change.key, change.value), change.group, change.key};
    if (lastOfGroup >= 0) {
        // Into the group's last section, after its last non-blank line.
        while (lastOfGroup > 0 && into.at(lastOfGroup).raw.trimmed().isEmpty() &&
               !into.at(lastOfGroup).header)
            --lastOfGroup;
        into.insert(lastOfGroup + 1, entry);
        return true;
    }
    if (!into.isEmpty() && !into.last().raw.trimmed().isEmpty())
        into.append(Line{QByteArray(), into.last().group, QString()});
    into.append(Line{('[' + change.group + ']').toUtf8(), change.group, QString(), true});
    into.append(entry);
    return true;
}

bool ZConfig::commit()
{
    // One writer at a time, across processes: each one reads, changes and
    // replaces the file under the lock, so no update is lost.
    const FolderLock lock(QFileInfo(path).path());
    // Start from the file as it is now, so that entries another store object
    // wrote meanwhile are kept.
    QList<Line> current;
    bool whole = true;
    const bool read = load(current, &whole);
    // A file that is there but cannot be read whole (no read permission, a
    // pipe, more than the store reads) is not replaced: its content would be lost.
    if ((AtomicFile::exists(path) && !read) || !whole || !canReplace()) {
        pending.clear();
        return false;
    }
    for (const Change &change : std::as_const(pending))
        apply(current, change);
    QByteArray data;
    for (const Line &line : std::as_const(current)) {
        data += line.raw;
        data += '\n';
    }
    AtomicFile::removeStale(QFileInfo(path).path()); // what a killed writer left
    // Durable when this returns: the data and, through the folder, the name.
    const bool ok = AtomicFile::write(path, data, true) &&
                    AtomicFile::syncFolder(QFileInfo(path).path());
    if (ok)
        lines = current;
    pending.clear();
    return ok;
}
