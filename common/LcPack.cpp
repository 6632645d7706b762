/*
 * Reads a language pack out of a PE module's RCDATA resources: a header resource holding the
 * signature, flags, language count and identifier table (and, in the "LCHEADE2" variant, a
 * code-page table after it), string resources named by their decimal id holding one (offset,
 * length) pair per language, and window-class resources holding property records. OpenModule has
 * to run first: it sets FModule, FHeader and the selected language's index, position and code
 * page, which TranslateResString and LoadClassRecords then read through FindLanguage or directly.
 * Every read goes through ReadI32 and Slice, and an empty result from either is treated as an
 * unreadable part, never dereferenced where it may be absent.
 */
#include "common/LcPack.h"

#include "common/LcCodePage.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace lc {
namespace {

constexpr char kSignature[8] = {'L', 'C', 'H', 'E', 'A', 'D', 'E', 'R'};
// No real pack comes near this; a hostile one must not hold up the start.
constexpr std::int64_t kMaxListedLanguages = 1000;
// The own strings come through a buffer of 1024 units with its terminator.
constexpr qsizetype kOwnTextMax = 1023;


// Each character is built from two bytes, low byte first; an odd trailing byte is dropped by the
// halved size.
QString FromUtf16Le(Bytes b) {
    QString s;
    s.resize(static_cast<qsizetype>(b.size() / 2));
    for (qsizetype i = 0; i < s.size(); ++i)
        s[i] = QChar(static_cast<char16_t>(b[2 * i] | (b[2 * i + 1] << 8)));
    return s;
}

// The text of an (offset, byte length) pair at base, when the length is 0
// or more and the text lies inside the bytes. An odd length loses its last byte.
std::optional<Bytes> TextAt(Bytes b, std::int64_t pairAt, std::int64_t base) {
    // Both halves of the pair must be readable; the offset counts from base, so a pair (40, 11) at
    // base 100 gives the 10 bytes from 140, that is 5 UTF-16 units.
    const auto off = ReadI32(b, pairAt);
    const auto len = ReadI32(b, pairAt + 4);
    if (!off || !len || *len < 0) return std::nullopt;
    return Slice(b, base + *off, *len / 2 * 2);
}

} // namespace

QString TProp::Text() const { return FromUtf16Le(FTextBytes); }

// Example: sub "-" in "Form1-Caption" from start 1 is found at index 5, so 6 is returned; a start
// past the point where sub could still fit gives 0 without searching.
qsizetype PosFrom(QByteArrayView sub, QByteArrayView text, qsizetype start) {
    if (start < 1 || start - 1 + sub.size() > text.size()) return 0;
    const std::string_view t(text.data(), static_cast<std::size_t>(text.size()));
    const std::string_view s(sub.data(), static_cast<std::size_t>(sub.size()));
    const auto k = t.find(s, static_cast<std::size_t>(start - 1));
    return k == std::string_view::npos ? 0 : static_cast<qsizetype>(k) + 1;
}

// Example on "Form1-Caption-Text": pos 1 gives "Form1" and pos 7, then "Caption" and pos 15, then
// "Text" and pos 0. A delimiter as the last byte also sets pos to 0, so no empty trailing token is
// returned.
QByteArrayView NextToken(QByteArrayView text, char delimiter, qsizetype& pos) {
    if (pos < 1 || pos > text.size() + 1) {
        pos = 0;
        return {};
    }
    const qsizetype k = PosFrom(QByteArrayView(&delimiter, 1), text, pos);
    if (k == 0) {
        const QByteArrayView token = text.sliced(pos - 1);
        pos = 0;
        return token;
    }
    const QByteArrayView token = text.sliced(pos - 1, k - pos);
    pos = k + 1 > text.size() ? 0 : k + 1;
    return token;
}

std::int32_t TLcf::OpenPack(const std::string& fileName, std::int32_t Lcid, TLanguageCallback Callback,
                            void* Context) {
    return OpenModule(PeModule::Load(fileName), Lcid, Callback, Context);
}

std::int32_t TLcf::OpenModule(std::shared_ptr<const PeModule> module, std::int32_t Lcid,
                              TLanguageCallback Callback, void* Context) {
    FModule = std::move(module);
    // A null module gives -1 before any header is looked at.
    if (!FModule) return -1;
    // The second variant is looked for only when the module has no first
    // one; a first one that cannot be loaded makes the pack unusable.
    FLocaleCodePages = FModule->HasRcData("LCHEADER");
    const auto header = FModule->FindRcData(FLocaleCodePages ? "LCHEADER" : "LCHEADE2");
    if (!header) return -1;
    // Sixteen bytes cover the signature, the flags at 8 and the language count at 12, so the read
    // below cannot fail.
    if (header->size() < 16 || std::memcmp(header->data(), kSignature, 8) != 0) return -1;
    // The language table, and the code-page table of the second variant,
    // must lie inside the header.
    const std::int64_t n = *ReadI32(*header, 12);
    // One table of 4-byte identifiers, or two for the second variant; a count of 0 or less skips
    // the check and leaves every later loop empty.
    if (n > 0 && !Slice(*header, 16, n * 4 * (FLocaleCodePages ? 1 : 2))) return -1;
    // FHeader is set only after the checks pass, and everything below reads through it.
    FHeader = header;

    if (Callback)
        for (std::int64_t i = 0; i < std::min<std::int64_t>(n, kMaxListedLanguages); ++i)
            if (Callback(*ReadI32(*FHeader, 16 + 4 * i), Context) == 0) break;

    // An absent Lcid gives 0 and keeps the previously selected language's fields.
    if (!FindLanguage(Lcid, &FStringIndex, FCodePage, &FPosition)) return 0;
    FLcid = Lcid;
    return 1;
}

std::int32_t TLcf::LanguageCount() const { return FHeader ? *ReadI32(*FHeader, 12) : 0; }

bool TLcf::FindLanguage(std::int32_t Lcid, std::int32_t* StringIndex, std::int32_t& CodePage,
                        std::int32_t* Position) const {
    if (!FHeader) return false;
    // The current language returns the values OpenModule stored for it, without scanning.
    if (Lcid == FLcid) {
        if (StringIndex) *StringIndex = FStringIndex;
        if (Position) *Position = FPosition;
        CodePage = FCodePage;
        return true;
    }
    const std::int32_t n = LanguageCount();
    const std::int32_t flags = *ReadI32(*FHeader, 8);
    for (std::int32_t i = 0; i < n; ++i) {
        if (*ReadI32(*FHeader, 16 + 4 * static_cast<std::int64_t>(i)) != Lcid) continue;
        // With bit 0 of the flags set, each language reads the string slot one past its position,
        // e.g. the third language (i = 2) reads slot 3.
        if (StringIndex) *StringIndex = i + ((flags & 1) ? 1 : 0);
        if (Position) *Position = i;
        // First variant: the table's code page, 0 for an identifier it lacks, which later means
        // UTF-8 output. Second variant: the entry at 16 + 4n + 4i, just after the identifiers.
        CodePage = FLocaleCodePages ? LocaleCodePage(Lcid)
                                    : *ReadI32(*FHeader, 16 + 4 * static_cast<std::int64_t>(n) + 4 * i);
        return true;
    }
    return false;
}

QString TLcf::TranslateResString(int id, const QString& ownText) const {
    std::int32_t k = 0, codePage = 0;
    // The result is ignored: with no header, k and codePage stay 0, so slot 0 is read and the text
    // comes out as UTF-8.
    FindLanguage(FLcid, &k, codePage, nullptr);
    if (FModule) {
        if (const auto res = FModule->FindRcData(std::to_string(id))) {
            // Pair k lies at 8k from the resource's start and its offset also counts from there.
            if (const auto text = TextAt(*res, 8 * static_cast<std::int64_t>(k), 0))
                return QString::fromUtf8(WideToAnsi(FromUtf16Le(*text), codePage));
        }
    }
    if (ownText.isEmpty()) return QString();
    // Without a translation, the own text goes through the same code page, cut to the buffer's
    // limit.
    return QString::fromUtf8(WideToAnsi(ownText.left(kOwnTextMax), codePage));
}

bool TLcf::LoadClassRecords(const QByteArray& upperClassName, std::int32_t position,
                            std::vector<TProp>& out) const {
    if (!FModule) return false;
    const auto res = FModule->FindRcData(std::string_view(upperClassName.constData(), upperClassName.size()));
    if (!res) return false;
    const Bytes r = *res;
    // A resource whose counts cannot be read holds no usable record.
    const auto skipped = ReadI32(r, 0);
    if (!skipped) return true;
    const std::int64_t tableAt = 8 + std::max<std::int64_t>(*skipped, 0);
    const auto m = ReadI32(r, tableAt - 4);
    if (!m || *m <= 0) return true;
    const std::int64_t fits = (static_cast<std::int64_t>(r.size()) - tableAt) / 8;
    // The count is cut to the table entries that fit in the resource, so every ReadI32 on the
    // table below succeeds.
    const std::int64_t count = std::min<std::int64_t>(*m, std::max<std::int64_t>(fits, 0));
    for (std::int64_t j = count - 1; j >= 0; --j) {
        // The first 4 bytes of each table entry give the record's offset from the table's start.
        const std::int64_t recAt = tableAt + *ReadI32(r, tableAt + 8 * j);
        // Offsets inside a record count from the record's start.
        const auto pathOff = ReadI32(r, recAt);
        const auto pathLen = ReadI32(r, recAt + 4);
        if (!pathOff || !pathLen) continue;
        const auto path = Slice(r, recAt + *pathOff, *pathLen);
        if (!path) continue;
        TProp prop;
        const QByteArrayView pathText(reinterpret_cast<const char*>(path->data()), path->size());
        qsizetype pos = 1;
        // The path splits at '-' into component name and property path; both views point into the
        // module's resource bytes.
        prop.FComponentName = NextToken(pathText, '-', pos);
        prop.FPropPath = NextToken(pathText, '-', pos);
        // Each record holds one pair per language after its path pair, at 8 + 8 × position; a
        // missing text still adds the record with FPresent false.
        if (const auto text = TextAt(r, recAt + 8 + 8 * static_cast<std::int64_t>(position), recAt)) {
            prop.FPresent = true;
            prop.FTextBytes = *text;
        }
        out.push_back(prop);
    }
    return true;
}

} // namespace lc
