// The language-pack compiler: makes a pack from readable source files.
//
//   lcfc OUTPUT.lcf SOURCE...
//
// A source file (UTF-8) names its language first and then gives texts by
// section:
//
//   # a comment
//   language 1046
//   [strings]
//   65001 = Índice da lista fora dos limites (%d)
//   [TfrmPrincipal]
//   lblGravar-Caption = Gravar
//
// In [strings] the key is a resource-string id; any other section is a
// window class, whose keys are the records' paths. Values may hold \n, \t
// and \\. Several files may give the same language; languages enter the
// pack in the order they first appear. A text a language does not give is
// left untranslated for it.
#include "common/LcPackWriter.h"
#include "platform/system/ResourceStrings.h"

#include <QFile>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <map>

namespace {

// The error every check in this tool raises: the message starts with the file, and with the line
// where there is one, and main prints it and exits with 1.
struct Fail {
    QString message;
};

// Copies characters through, turning a backslash and the character after it into a newline, a tab
// or a backslash. For example, a, backslash, t, b becomes a, tab, b. Any other escaped character
// fails at where.
QString Unescape(const QString& v, const QString& where) {
    QString out;
    for (qsizetype i = 0; i < v.size(); ++i) {
        if (v[i] != QLatin1Char('\\')) {
            out += v[i];
            continue;
        }
        // Steps past the backslash so the switch sees the escaped character. A backslash as the
        // last character leaves nothing to read.
        if (++i >= v.size()) throw Fail{where + QStringLiteral(": lone \\ at the end")};
        switch (v[i].unicode()) {
        case 'n': out += QLatin1Char('\n'); break;
        case 't': out += QLatin1Char('\t'); break;
        case '\\': out += QLatin1Char('\\'); break;
        default: throw Fail{where + QStringLiteral(": unknown escape \\") + v[i]};
        }
    }
    return out;
}

class Compiler {
public:
    // Parses one source line by line into contents_, at the slot of the language currently named.
    // Language and section start afresh in each file, so each file must name its language before
    // any section or text.
    void Read(const QString& path) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) throw Fail{path + QStringLiteral(": cannot be read")};
        // Splits on newline only. The trimmed() below also drops the carriage return that CRLF
        // files leave at each line end.
        const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
        int language = -1;
        QByteArray section;
        for (qsizetype n = 0; n < lines.size(); ++n) {
            // The path and 1-based line number, as in pt.txt:3, which prefix every error from this
            // line.
            const QString where = path + QLatin1Char(':') + QString::number(n + 1);
            const QString line = lines[n].trimmed();
            if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
            // A later language line switches the slot for the lines after it, and the current
            // section carries over.
            if (line.startsWith(QStringLiteral("language "))) {
                bool ok = false;
                // mid(9) skips the nine characters of "language ".
                const int lcid = line.mid(9).trimmed().toInt(&ok);
                if (!ok) throw Fail{where + QStringLiteral(": bad language identifier")};
                language = Position(lcid);
                continue;
            }
            if (language < 0) throw Fail{where + QStringLiteral(": the language must come first")};
            if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
                section = line.mid(1, line.size() - 2).trimmed().toUtf8();
                if (section.isEmpty()) throw Fail{where + QStringLiteral(": empty section name")};
                continue;
            }
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            // eq is -1 when there is no '=' and 0 when nothing precedes it, since the line is
            // trimmed. A text before any section also fails.
            if (eq <= 0 || section.isEmpty()) throw Fail{where + QStringLiteral(": expected key = text")};
            // Only the first '=' splits the line, so a text may itself contain '='.
            const QString key = line.left(eq).trimmed();
            const QString text = Unescape(line.mid(eq + 1).trimmed(), where);
            // The name is compared exactly, so a section written as [Strings] is taken as a window
            // class.
            if (section == "strings") {
                bool ok = false;
                const int id = key.toInt(&ok);
                const auto ids = platform::ResStringIds();
                // The key must parse as an integer and be one of the platform's resource-string
                // ids.
                if (!ok || std::find(ids.begin(), ids.end(), id) == ids.end())
                    throw Fail{where + QStringLiteral(": no resource string ") + key};
                Set(Strings(id), language, text, where);
            } else {
                Set(Record(section, key.toUtf8()), language, text, where);
            }
        }
    }

    // Returns a copy with every text list padded to one slot per language. Set only grows a list
    // up to the language it writes, and padded slots stay empty, which leaves that text
    // untranslated.
    lc::PackContents Contents() const {
        lc::PackContents contents = contents_;
        const auto size = contents.lcids.size();
        for (auto& s : contents.strings) s.second.resize(size);
        for (auto& c : contents.classes)
            for (auto& r : c.second) r.texts.resize(size);
        return contents;
    }

private:
    // Returns the lcid's index, appending it if new; that index is its slot in every Texts. For
    // example, files giving 1046, 1033 and then 1046 get 0, 1 and 0.
    int Position(int lcid) {
        auto it = std::find(contents_.lcids.begin(), contents_.lcids.end(), lcid);
        if (it != contents_.lcids.end()) return static_cast<int>(it - contents_.lcids.begin());
        contents_.lcids.push_back(lcid);
        return static_cast<int>(contents_.lcids.size() - 1);
    }
    // Resource-string ids enter the pack in the order they are first met.
    lc::Texts& Strings(int id) {
        for (auto& s : contents_.strings)
            if (s.first == id) return s.second;
        contents_.strings.push_back({id, {}});
        return contents_.strings.back().second;
    }
    // Class names match ignoring letter case, and the first spelling met is the one kept. Record
    // paths must match exactly.
    lc::Texts& Record(const QByteArray& cls, const QByteArray& path) {
        auto c = std::find_if(contents_.classes.begin(), contents_.classes.end(),
                              [&](const auto& x) { return x.first.toUpper() == cls.toUpper(); });
        if (c == contents_.classes.end()) {
            contents_.classes.push_back({cls, {}});
            c = contents_.classes.end() - 1;
        }
        for (auto& r : c->second)
            if (r.path == path) return r.texts;
        c->second.push_back({path, {}});
        return c->second.back().texts;
    }
    // A slot that already holds a text fails, so one key given twice for one language fails even
    // across files.
    static void Set(lc::Texts& texts, int language, const QString& text, const QString& where) {
        if (texts.size() <= static_cast<std::size_t>(language)) texts.resize(language + 1);
        if (texts[language]) throw Fail{where + QStringLiteral(": given twice for this language")};
        texts[language] = text;
    }
    lc::PackContents contents_;
};

} // namespace

// Reads every source before writing, so a failing source never opens the output. Exit codes: 2 for
// usage, 1 for any Fail, 0 on success.
int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: lcfc OUTPUT.lcf SOURCE...\n");
        return 2;
    }
    try {
        Compiler compiler;
        // argv[1] is the output; sources start at argv[2].
        for (int i = 2; i < argc; ++i) compiler.Read(QFile::decodeName(argv[i]));
        const auto bytes = lc::BuildPack(compiler.Contents());
        QFile out(QFile::decodeName(argv[1]));
        // A short write counts as failure: the count written must equal the pack's size.
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size())) !=
                static_cast<qint64>(bytes.size()))
            throw Fail{QFile::decodeName(argv[1]) + QStringLiteral(": cannot be written")};
    } catch (const Fail& f) {
        std::fprintf(stderr, "lcfc: %s\n", f.message.toUtf8().constData());
        return 1;
    }
    return 0;
}
