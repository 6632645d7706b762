/*
 * Writes error records to Erros.log beside the program, formats dates and padded text, strips
 * Portuguese accents, and reads version information. Version data takes one of two paths into the
 * same lookup: ReadVersionInfo takes a named section out of an ELF file on disk, while
 * BuiltInVersionInfo takes the block the linker marked in the running program. FillFileInfo then
 * finds the translation pair and each key in that block through QueryValue, and VersionText
 * reshapes a file version for display. Apart from constant tables, no state is kept between calls.
 */
#include "common/U_Funcoes.h"

#include "platform/system/ProgramPath.h"
#include "platform/ui/Dialogs.h"

#include <QFile>
#include <QFileInfo>

#include <elf.h>
#include <cstring>

namespace {

const char kCrLf[] = "\r\n";

// The banner that opens a new log: each line ends in CR LF, and a row of 62 equals signs and a
// blank line close it.
QByteArray Header() {
    QByteArray h;
    for (const QString& line : {
             QStringLiteral("Talvo Revoveru - ") + platform::ApplicationTitle(),
             QStringLiteral("Fone: (48) 3025-0417 - E-Mail: suporte@revoveru.com.br"),
             QStringLiteral("Rua das Acácias, 1180 - Sala 12 - Centro"),
             QStringLiteral("88010-420 - Florianópolis - SC"),
             QString(62, QLatin1Char('=')),
             QString(),
         })
        h += line.toUtf8() + kCrLf;
    return h;
}

} // namespace

QString LogDateTimeText(const QDateTime& when) {
    const QTime t = when.time();
    const QString date = when.date().toString(platform::ShortDateFormat());
    // Only the hour, minute and second are tested, so any moment within the first second of
    // midnight prints the date alone.
    if (t.hour() == 0 && t.minute() == 0 && t.second() == 0) return date;
    return date + QLatin1Char(' ') + t.toString(QStringLiteral("HH:mm:ss"));
}

int LogError(const QString& screen, const QString& user, const QString& description,
             const QString& errorType, const QString& process) {
    try {
        QFile file(platform::ProgramFolder() + QStringLiteral("Erros.log"));
        const bool exists = file.exists();
        // A missing file is created with WriteOnly and gets the banner; an existing one is
        // appended to behind a separator.
        if (!file.open(exists ? QIODevice::Append : QIODevice::WriteOnly)) return -1;

        QByteArray text = exists ? QString(62, QLatin1Char('-')).toUtf8() + kCrLf + kCrLf : Header();
        for (const QString& line : {
                 QStringLiteral("Data/Hora............: ") + LogDateTimeText(QDateTime::currentDateTime()),
                 QStringLiteral("Tela...........: ") + screen,
                 QStringLiteral("Usuario..........: ") + user,
                 QStringLiteral("Tipo de Erro...........: ") + errorType,
                 QStringLiteral("Descrição..........: ") + description,
                 QStringLiteral("Processo....: ") + process,
                 QString(),
             })
            text += line.toUtf8() + kCrLf;

        // A short write, a failed flush or an error left after closing each count as failure, so 0
        // means the whole record was handed to the file.
        if (file.write(text) != text.size()) return -1;
        if (!file.flush()) return -1;
        file.close();
        return file.error() == QFileDevice::NoError ? 0 : -1;
    } catch (...) {
        return -1;
    }
}

QString PadLeft(const QString& text, QChar fill, int width) {
    qsizetype start = 0;
    while (start < text.size() && text[start].unicode() <= 32) ++start;
    const QString rest = text.mid(start);
    // Leading characters with codes up to 32 are dropped before width is checked. For example, "
    // 7" with '0' and width 2 gives "07", and "12345" with width 3 gives "123".
    if (width <= 0) return QString();
    if (rest.size() > width) return rest.left(width);
    return QString(width - rest.size(), fill) + rest;
}

QString RemoveAccents(const QString& text) {
    static const struct {
        char16_t from;
        char to;
    } kTable[] = {
        {u'à', 'a'}, {u'â', 'a'}, {u'á', 'a'}, {u'ã', 'a'}, {u'Ã', 'A'}, {u'Á', 'A'}, {u'Â', 'A'},
        {u'À', 'A'}, {u'é', 'e'}, {u'ê', 'e'}, {u'Ê', 'E'}, {u'É', 'E'}, {u'í', 'i'}, {u'Í', 'I'},
        {u'õ', 'o'}, {u'ô', 'o'}, {u'ó', 'o'}, {u'Õ', 'O'}, {u'Ó', 'O'}, {u'Ô', 'O'}, {u'ú', 'u'},
        {u'ü', 'u'}, {u'Ú', 'U'}, {u'Ü', 'U'}, {u'ç', 'c'}, {u'Ç', 'C'}, {u'º', 'o'}, {u'ª', 'a'},
    };
    QString out = text;
    // One replace pass per table entry; each swaps one character for one, so the length never
    // changes and characters not in the table stay.
    for (const auto& r : kTable) out.replace(QChar(r.from), QLatin1Char(r.to));
    return out;
}

namespace {

// These caps bound the buffers allocated from sizes read out of the file.
constexpr qint64 kMaxVersionInfo = 64 * 1024;
constexpr qint64 kMaxSectionNames = 1024 * 1024;

bool ReadAt(QFile& f, qint64 offset, void* to, qint64 size) {
    // The size is compared with what remains after offset, not offset plus size, so huge values
    // read from a file cannot overflow the sum.
    return offset >= 0 && size >= 0 && offset <= f.size() && size <= f.size() - offset && f.seek(offset) &&
           f.read(static_cast<char*>(to), size) == size;
}

template <class Ehdr, class Shdr>
QByteArray VersionSection(QFile& f) {
    Ehdr eh;
    if (!ReadAt(f, 0, &eh, sizeof eh)) return {};
    // Entries may be larger than the struct, since the lookups step by e_shentsize, but not
    // smaller; the names table index must be one of the sections.
    if (eh.e_shentsize < sizeof(Shdr) || eh.e_shnum == 0 || eh.e_shstrndx >= eh.e_shnum) return {};
    auto header = [&](unsigned i, Shdr& sh) {
        return ReadAt(f, qint64(eh.e_shoff) + qint64(i) * eh.e_shentsize, &sh, sizeof sh);
    };
    Shdr names;
    if (!header(eh.e_shstrndx, names) || names.sh_size > kMaxSectionNames) return {};
    QByteArray table(qsizetype(names.sh_size), '\0');
    if (!ReadAt(f, qint64(names.sh_offset), table.data(), table.size())) return {};
    const QByteArray wanted(CRAVELO_VERSION_SECTION);
    for (unsigned i = 0; i < eh.e_shnum; ++i) {
        Shdr sh;
        if (!header(i, sh)) return {};
        // SHT_NOBITS sections occupy no bytes in the file, so there is nothing to read.
        if (sh.sh_name >= table.size() || sh.sh_type == SHT_NOBITS) continue;
        const char* name = table.constData() + sh.sh_name;
        // The length is bounded by the rest of the table, so a name without a terminator at its
        // end stops there. The name must match exactly, not just as a prefix.
        if (qstrnlen(name, size_t(table.size() - sh.sh_name)) != size_t(wanted.size()) ||
            std::memcmp(name, wanted.constData(), wanted.size()) != 0)
            continue;
        // Only the first section with the wanted name counts: an empty or oversized one ends the
        // search with nothing.
        if (sh.sh_size == 0 || sh.sh_size > kMaxVersionInfo) return {};
        QByteArray data(qsizetype(sh.sh_size), '\0');
        return ReadAt(f, qint64(sh.sh_offset), data.data(), data.size()) ? data : QByteArray();
    }
    return {};
}

// The version information block of an ELF file; empty when it has none.
QByteArray ReadVersionInfo(const QString& fileName) {
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) return {};
    unsigned char ident[EI_NIDENT];
    if (!ReadAt(f, 0, ident, EI_NIDENT) || std::memcmp(ident, ELFMAG, SELFMAG) != 0) return {};
    const bool little = QSysInfo::ByteOrder == QSysInfo::LittleEndian;
    // Headers are read raw without byte swapping, so only files in the host's byte order are
    // accepted.
    if (ident[EI_DATA] != (little ? ELFDATA2LSB : ELFDATA2MSB)) return {};
    if (ident[EI_CLASS] == ELFCLASS64) return VersionSection<Elf64_Ehdr, Elf64_Shdr>(f);
    if (ident[EI_CLASS] == ELFCLASS32) return VersionSection<Elf32_Ehdr, Elf32_Shdr>(f);
    return {};
}

// The value of a query path, as the version information lookup finds it.
bool QueryValue(const QByteArray& info, const QString& path, QString& value) {
    const QList<QByteArray> parts = info.split('\0');
    // Even pieces are paths and odd ones values; the first match wins. The trailing NUL leaves a
    // last empty piece, which i + 1 < size skips: "a\0b\0" gives "a", "b", "" and one pair.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        if (QString::fromUtf8(parts[i]).compare(path, Qt::CaseInsensitive) == 0) {
            value = QString::fromUtf8(parts[i + 1]);
            return true;
        }
    }
    return false;
}

} // namespace

namespace {
// Fills the fields whose keys the version information block holds.
void FillFileInfo(const QByteArray& data, FileInf& info) {
    // kFields and kKeys are parallel: entry i of each names the same text.
    static QString FileInf::* const kFields[] = {
        &FileInf::CompanyName,      &FileInf::FileDescription, &FileInf::FileVersion,
        &FileInf::InternalName,     &FileInf::LegalCopyright,  &FileInf::OriginalFilename,
        &FileInf::ProductName,      &FileInf::ProductVersion,  &FileInf::Comments,
    };
    static const char* const kKeys[] = {
        "CompanyName", "FileDescription", "FileVersion", "InternalName", "LegalCopyright",
        "OriginalFilename", "ProductName", "ProductVersion", "Comments",
    };
    if (data.isEmpty()) return;

    QString translation;
    if (!QueryValue(data, QStringLiteral("\\VarFileInfo\\Translation"), translation)) return;
    bool okLang = false, okPage = false;
    const uint language = translation.left(4).toUInt(&okLang, 16);
    const uint codePage = translation.mid(4, 4).toUInt(&okPage, 16);
    if (!okLang || !okPage) return;
    // The two numbers are rewritten as four upper-case hex digits each, so "041604e4" gives the
    // block "041604E4" and the key path "\StringFileInfo\041604E4\FileVersion".
    const QString block = QStringLiteral("%1%2").arg(language, 4, 16, QLatin1Char('0')).arg(codePage, 4, 16, QLatin1Char('0')).toUpper();

    for (size_t i = 0; i < std::size(kKeys); ++i) {
        QString value;
        if (QueryValue(data, QStringLiteral("\\StringFileInfo\\") + block + QLatin1Char('\\') + QLatin1String(kKeys[i]), value))
            info.*kFields[i] = value;
    }
}
} // namespace

void GetFileInfo(const QString& fileName, FileInf& info) {
    const QFileInfo fi(fileName);
    // A directory fails the isFile test as well. A file that exists but is unreadable or not ELF
    // shows nothing and leaves every field as it was.
    if (!fi.exists() || !fi.isFile()) {
        platform::ShowMessage(QStringLiteral("Arquivo não encontrado"));
        return;
    }
    FillFileInfo(ReadVersionInfo(fileName), info);
}

QString VersionText(const QString& v) {
    const QString y = v.left(4);
    // This assumes a four-character year and a separator. For "2012.0.0.0", rest is "0.0.0", b and
    // c are each "0" and rest ends as "0", giving "2012.00.00.0".
    QString rest = v.mid(5);
    auto part = [&rest] {
        const qsizetype dot = rest.indexOf(QLatin1Char('.'));
        const QString p = dot < 0 ? rest : rest.left(dot);
        rest = dot < 0 ? QString() : rest.mid(dot + 1);
        return p;
    };
    const QString b = part();
    const QString c = part();
    return y + QLatin1Char('.') + PadLeft(b, QLatin1Char('0'), 2) + QLatin1Char('.') + PadLeft(c, QLatin1Char('0'), 2) +
           QLatin1Char('.') + rest;
}

// The block the linker placed in the running program; none in a program
// that carries no version information.
extern "C" {
// The linker defines these bounds only for a section whose name is a C identifier; being weak,
// they are null in a program without the section.
extern const char __start_cravelo_versioninfo[] __attribute__((weak));
extern const char __stop_cravelo_versioninfo[] __attribute__((weak));
}

QByteArray BuiltInVersionInfo() {
    // Unary plus turns the arrays into pointers so that they can be compared.
    if (!__start_cravelo_versioninfo || +__stop_cravelo_versioninfo <= +__start_cravelo_versioninfo) return {};
    return QByteArray(__start_cravelo_versioninfo, __stop_cravelo_versioninfo - __start_cravelo_versioninfo);
}

QString GetVersionString() {
    // The version of the program that runs, not of whatever file has its
    // name by now: an update may have replaced it.
    FileInf info;
    FillFileInfo(BuiltInVersionInfo(), info);
    return VersionText(info.FileVersion);
}
