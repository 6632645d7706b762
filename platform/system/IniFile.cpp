/*
 * Reads and writes single values of a profile file, loading the whole file on every call and
 * splitting it into lines that keep their own line ends. ReadString scans section headers and
 * "key=value" lines to find the first match. WriteString finds the key or the end of its section,
 * edits the line list, rebuilds the bytes and replaces the file through QSaveFile. Missing files
 * read as empty, so reads fall back to the default.
 */
#include "platform/system/IniFile.h"

#include "platform/system/Exceptions.h"
#include "platform/system/Files.h"
#include "platform/system/ResourceStrings.h"

#include <QFile>
#include <QSaveFile>
#include <QStringList>

#include <cerrno>
#include <optional>
#include <vector>

namespace platform {
namespace {

// One line of the file, with its own line end kept so untouched lines are
// written back byte for byte.
struct Line {
    // text holds the line without its end; end is "\r\n", "\n", or empty for a last line with no
    // newline.
    QByteArray text;
    QByteArray end;
};

std::vector<Line> SplitLines(const QByteArray& data) {
    std::vector<Line> lines;
    qsizetype start = 0;
    while (start < data.size()) {
        qsizetype nl = data.indexOf('\n', start);
        if (nl < 0) {
            lines.push_back({data.mid(start), {}});
            break;
        }
        qsizetype textEnd = nl;
        // A "\r" just before the newline belongs to the end, so "a=1\r\n" splits into "a=1" and
        // "\r\n".
        if (textEnd > start && data[textEnd - 1] == '\r') --textEnd;
        lines.push_back({data.mid(start, textEnd - start), data.mid(textEnd, nl + 1 - textEnd)});
        start = nl + 1;
    }
    return lines;
}

std::optional<QString> SectionName(const QByteArray& raw) {
    const QString line = QString::fromUtf8(raw).trimmed();
    if (!line.startsWith(QLatin1Char('['))) return std::nullopt;
    const qsizetype close = line.indexOf(QLatin1Char(']'));
    if (close < 0) return std::nullopt;
    // Anything after the first "]" is ignored, so "[ Video ]x" names "Video".
    return line.mid(1, close - 1).trimmed();
}

// Key and raw value of a "key=value" line.
std::optional<std::pair<QString, QString>> KeyValue(const QByteArray& raw) {
    const QString line = QString::fromUtf8(raw);
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0) return std::nullopt;
    // The value stays untrimmed here; CleanValue trims it and removes quotes.
    return std::make_pair(line.left(eq).trimmed(), line.mid(eq + 1));
}

bool Same(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QByteArray ReadAll(const QString& fileName, bool& exists) {
    QFile f(fileName);
    exists = f.exists();
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

QString CleanValue(QString value) {
    value = value.trimmed();
    if (value.size() >= 2) {
        const QChar q = value.front();
        // Quotes are removed only when the same kind opens and closes: "'a'" gives a, but "'a\""
        // stays as it is. The length cut applies after that.
        if ((q == QLatin1Char('"') || q == QLatin1Char('\'')) && value.back() == q)
            value = value.mid(1, value.size() - 2);
    }
    return value.left(TIniFile::MaxValueLength);
}

} // namespace

bool ParseProfileInteger(const QString& text, int& value) {
    QString s = text.trimmed();
    bool negative = false;
    if (s.startsWith(QLatin1Char('-')) || s.startsWith(QLatin1Char('+'))) {
        negative = s.front() == QLatin1Char('-');
        s = s.mid(1);
    }
    bool ok = false;
    qint64 magnitude = 0;
    if (s.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        const QString digits = s.mid(2);
        // Up to eight hex digits, so the value fits the 32-bit pattern read below.
        if (digits.isEmpty() || digits.size() > 8) return false;
        // Hexadecimal is a 32-bit pattern: 0xFFFFFFFF reads as -1.
        const quint32 bits = digits.toUInt(&ok, 16);
        if (!ok) return false;
        magnitude = static_cast<qint32>(bits);
    } else {
        if (s.isEmpty()) return false;
        for (QChar c : s)
            if (!c.isDigit() || c.unicode() > 127) return false;
        magnitude = s.toLongLong(&ok);
        if (!ok) return false;
    }
    const qint64 result = negative ? -magnitude : magnitude;
    // "2147483648" fails here, while "-2147483648" passes.
    if (result < INT32_MIN || result > INT32_MAX) return false;
    value = static_cast<int>(result);
    return true;
}

QString TIniFile::ReadString(const QString& section, const QString& key, const QString& def) const {
    bool exists = false;
    const QByteArray data = ReadAll(fileName_, exists);
    bool inSection = false;
    // The section flag is reset at each header, so a key is also found in a later repeat of the
    // same section name; the first match wins.
    for (const Line& line : SplitLines(data)) {
        if (auto name = SectionName(line.text)) {
            inSection = Same(*name, section);
            continue;
        }
        if (!inSection) continue;
        if (auto kv = KeyValue(line.text); kv && Same(kv->first, key)) return CleanValue(kv->second);
    }
    // The default is cleaned the same way as a stored value.
    return CleanValue(def);
}

int TIniFile::ReadInteger(const QString& section, const QString& key, int def) const {
    // A missing key gives an empty text, which the parse rejects, so def is returned.
    const QString text = ReadString(section, key, QString());
    int value = def;
    return ParseProfileInteger(text, value) ? value : def;
}

void TIniFile::WriteString(const QString& section, const QString& key, const QString& value) {
    bool exists = false;
    const QByteArray data = ReadAll(fileName_, exists);
    std::vector<Line> lines = SplitLines(data);
    const QByteArray newLine = (key + QLatin1Char('=') + value).toUtf8();
    const QByteArray crlf("\r\n");

    // Locate the section and, inside it, the key or the last non-blank line.
    std::optional<size_t> sectionAt, keyAt, lastInSection;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (auto name = SectionName(lines[i].text)) {
            // Only the first section with the name is searched; repeats after it are never
            // touched.
            if (sectionAt && !keyAt) break;  // left our section without finding the key
            if (!sectionAt && Same(*name, section)) {
                sectionAt = i;
                lastInSection = i;
            }
            continue;
        }
        if (!sectionAt || keyAt) continue;
        if (auto kv = KeyValue(lines[i].text); kv && Same(kv->first, key)) {
            keyAt = i;
            break;
        }
        // Blank lines do not count, so a new key goes before the blank lines that separate
        // sections.
        if (!lines[i].text.trimmed().isEmpty()) lastInSection = i;
    }

    if (keyAt) {
        lines[*keyAt].text = newLine;
        // A last line with no newline gets "\r\n", so the next line written after it cannot join
        // it.
        if (lines[*keyAt].end.isEmpty()) lines[*keyAt].end = crlf;
    } else if (sectionAt) {
        if (lines[*lastInSection].end.isEmpty()) lines[*lastInSection].end = crlf;
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(*lastInSection) + 1, Line{newLine, crlf});
    } else {
        if (!lines.empty() && lines.back().end.isEmpty()) lines.back().end = crlf;
        lines.push_back({('[' + section + ']').toUtf8(), crlf});
        lines.push_back({newLine, crlf});
    }

    QByteArray out;
    out.reserve(data.size() + newLine.size() + 64);
    for (const Line& l : lines) out += l.text + l.end;

    // A temporary file renamed over the old one: readers see the old or the new file, never half.
    QSaveFile file(fileName_);
    // Without a direct-write fallback, a folder where no temporary file can be made makes the
    // write fail and leaves the old file untouched.
    file.setDirectWriteFallback(false);
    // The flush is checked on its own: a commit after a refused flush would
    // put a short file in place of the settings.
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size() || !file.flush() || !file.commit()) {
        // errno is saved at once, before the exception's text is built, because building it may
        // change errno.
        const int cause = errno;
        throw EIniFileException(FormatRes(ResString(SUnableToWrite), {fileName_}), FileFailure(file, cause));
    }
}

void TIniFile::WriteInteger(const QString& section, const QString& key, int value) {
    WriteString(section, key, QString::number(value));
}

} // namespace platform
