// The settings store. Written from scratch rather than on QSettings, whose INI
// flavour turns commas into lists and rewrites files in its own order: this
// store keeps every line it does not change (comments included) and replaces
// the file atomically through AtomicFile.
#include "ZConfig.h"

#include "AtomicFile.h"
#include "FolderLock.h"
#include "RegularFile.h"

#include <QDir>
#include <QFileInfo>

#include <fcntl.h>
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
    // A leading U+FEFF would be taken for a byte order mark when read back.
    if (name.isEmpty() || trimBlanks(name) != name || !QStringView(name).isValidUtf16() ||
        name.front() == QChar(0xfeff))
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
                out += QStringLiteral("\\x%1").arg(uint(c.unicode()), 2, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

// Bytes without the blanks and tabs around them.
QByteArrayView blanksOnlyTrimmed(QByteArrayView bytes)
{
    while (!bytes.isEmpty() && (bytes.front() == ' ' || bytes.front() == '\t'))
        bytes = bytes.sliced(1);
    while (!bytes.isEmpty() && (bytes.back() == ' ' || bytes.back() == '\t'))
        bytes.chop(1);
    return bytes;
}

// A stored line's bytes without the blanks around them (nor the carriage
// return of a CRLF file), as the reader sees the line.
QByteArrayView blanksTrimmed(QByteArrayView bytes)
{
    if (bytes.endsWith('\r'))
        bytes.chop(1);
    return blanksOnlyTrimmed(bytes);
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

} // namespace

ZConfig::ZConfig(const QString &fileName, bool autoWrite) : path(fileName), autoWrite(autoWrite)
{
    bool whole = true;
    load(doc, path, &whole);
}

ZConfig::~ZConfig()
{
    flush();
}

bool ZConfig::load(Document &into, const QString &file, bool *whole) const
{
    into = Document(); // never the old and the new one at once
    QByteArray data;
    const bool regular = readRegularFile(file, maxFileSize, &data, whole);
    into = parse(std::move(data));
    return regular;
}

ZConfig::Document ZConfig::parse(QByteArray data)
{
    Document result;
    qsizetype pos = data.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    const qsizetype firstEnd = data.indexOf('\n');
    result.crlf = firstEnd > 0 && data.at(firstEnd - 1) == '\r';
    // As many records as the file has lines of meaning, and no more room.
    qsizetype meaningful = 0;
    for (qsizetype at = pos; at < data.size();) {
        qsizetype end = data.indexOf('\n', at);
        if (end < 0)
            end = data.size();
        meaningful += blanksTrimmed(QByteArrayView(data).sliced(at, end - at)).isEmpty() ? 0 : 1;
        at = end + 1;
    }
    result.lines.reserve(meaningful);
    while (pos < data.size()) {
        qsizetype end = data.indexOf('\n', pos);
        if (end < 0)
            end = data.size();
        const QByteArrayView raw = QByteArrayView(data).sliced(pos, end - pos);
        const qsizetype from = pos;
        pos = end + 1;
        const QByteArrayView text = blanksTrimmed(raw);
        if (text.isEmpty())
            continue;
        Line::Kind kind = Line::Other;
        if (text.startsWith('[') && text.endsWith(']')) {
            result.groups.append(trimBlanks(QString::fromUtf8(text.sliced(1).chopped(1))));
            kind = Line::Header;
        } else if (!text.startsWith('#') && !text.startsWith(';') && text.indexOf('=') > 0) {
            kind = Line::Entry;
        }
        result.lines.append(
            Line{qint32(from), qint32(end), quint32(result.groups.size() - 1) << 2 | kind});
    }
    result.data = std::move(data);
    return result;
}

const ZConfig::Line *ZConfig::find(const Document &doc, const QString &group, const QString &key)
{
    const QByteArray wanted = key.toUtf8();
    // The last occurrence of a key wins, as it would for a later assignment.
    for (auto it = doc.lines.crbegin(); it != doc.lines.crend(); ++it) {
        if (it->kind() != Line::Entry || doc.groups.at(it->group()) != group)
            continue;
        const QByteArrayView line = QByteArrayView(doc.data).sliced(it->begin, it->end - it->begin);
        // A carriage return before the '=' is part of the key, not a line end.
        if (blanksOnlyTrimmed(line.first(line.indexOf('='))) == wanted)
            return &*it;
    }
    return nullptr;
}

QString ZConfig::valueOf(const Document &doc, const Line &line)
{
    const QString text = lineText(doc.data.mid(line.begin, line.end - line.begin));
    return parseValue(text.mid(text.indexOf(QLatin1Char('=')) + 1));
}

QString ZConfig::readEntry(const QString &group, const QString &key, const QString &def) const
{
    for (auto it = pending.crbegin(); it != pending.crend(); ++it) {
        if (it->group == group && it->key == key)
            return it->value;
    }
    const Line *line = find(doc, group, key);
    return line ? valueOf(doc, *line) : def;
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
    return queue({group, key, QString::number(value), true});
}

bool ZConfig::writeEntry(const QString &group, const QString &key, const QString &value)
{
    return queue({group, key, value});
}

bool ZConfig::queue(const Change &change)
{
    // A lone surrogate has no UTF-8 form: it would come back as "?".
    if (!isStorableName(change.group, false) || !isStorableName(change.key, true) ||
        !QStringView(change.value).isValidUtf16()) {
        error = QStringLiteral("the settings store cannot hold that name or text");
        return false;
    }
    pending.append(change);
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
    const QFileInfo info(target());
    return info.dir().exists() && (!info.exists() || (info.isFile() && info.isWritable()));
}

void ZConfig::apply(Document &doc, const Change &change)
{
    const Line *stored = find(doc, change.group, change.key);
    if (change.raise && stored) {
        bool ok = false;
        const int number = valueOf(doc, *stored).toInt(&ok, 10);
        if (ok && number > change.value.toInt())
            return;
    }
    // New lines end as the file's lines do; a changed line keeps its ending.
    const QByteArray newline = doc.crlf ? "\r\n" : "\n";
    const QByteArray entry = entryLine(change.key, change.value);
    const auto endsInCr = [&](const Line &line) {
        return line.end > line.begin && doc.data.at(line.end - 1) == '\r';
    };
    const Line *last = nullptr; // the group's last non-blank line
    for (const Line &line : std::as_const(doc.lines)) {
        if (doc.groups.at(line.group()) == change.group)
            last = &line;
    }
    const bool hadLines = !doc.lines.isEmpty();
    // What to put where, worked out before the records go: the file is
    // never held twice.
    qsizetype at = doc.data.size(), removed = 0;
    QByteArray put;
    if (stored) {
        at = stored->begin;
        removed = stored->end - stored->begin;
        put = entry + (endsInCr(*stored) ? "\r" : "");
    } else if (last) {
        at = last->end;
        put = '\n' + entry + (endsInCr(*last) ? "\r" : "");
    }
    // A last line without its '\n' gets one; one that ends in '\r' has half
    // of its CR LF already, which must stay the line's end, not its text.
    const auto finishLine = [&newline](QByteArray &bytes) {
        if (!bytes.isEmpty() && !bytes.endsWith('\n'))
            bytes += bytes.endsWith('\r') ? QByteArray("\n") : newline;
    };
    QByteArray data = std::move(doc.data);
    doc = Document();
    if (stored || last) {
        data.replace(at, removed, put);
    } else {
        finishLine(data);
        // A blank line before the new group, unless the file ends in one.
        const qsizetype lastLine = data.lastIndexOf('\n', data.size() - 2) + 1;
        if (hadLines && !blanksTrimmed(QByteArrayView(data).sliced(lastLine).chopped(1)).isEmpty())
            data += newline;
        data += '[' + change.group.toUtf8() + ']' + newline + entry + newline;
    }
    finishLine(data);
    doc = parse(std::move(data));
}

// Where writes go: a store that is a link to a file is written through to
// that file, which keeps being what the link leads to.
QString ZConfig::target() const
{
    const QFileInfo info(path);
    return info.isSymLink() && info.exists() ? info.canonicalFilePath() : path;
}

bool ZConfig::commit()
{
    const QString file = target();
    // One writer at a time, across processes: each one reads, changes and
    // replaces the file under the lock, so no update is lost. Without the
    // lock nothing is written.
    const FolderLock lock(QFileInfo(file).path(), stopSignal);
    const QString problem = lock.problem(QStringLiteral("the settings store"));
    if (!problem.isEmpty()) {
        error = problem;
        pending.clear();
        return false;
    }
    // Start from the file as it is now, so that entries another store object
    // wrote meanwhile are kept.
    bool whole = true;
    const bool read = load(doc, file, &whole);
    // A file that is there but cannot be read whole (no read permission, a
    // pipe, more than the store reads) is not replaced: its content would be lost.
    if ((AtomicFile::exists(file) && !read) || !whole || !canReplace()) {
        error = !whole ? QStringLiteral("the settings store is larger than it may be")
                       : QStringLiteral("the settings store cannot be read or replaced");
        pending.clear();
        return false;
    }
    for (const Change &change : std::as_const(pending))
        apply(doc, change);
    pending.clear();
    AtomicFile::removeStale(QFileInfo(file).path()); // what a killed writer left
    // Durable when this returns: the data and, through the folder, the name.
    QString why;
    if (AtomicFile::write(file, doc.data, true, &why) &&
        AtomicFile::syncFolder(QFileInfo(file).path()))
        return true;
    error = why.isEmpty() ? QStringLiteral("the settings store's folder cannot be synced") : why;
    load(doc, file, &whole); // what the file still holds
    return false;
}
