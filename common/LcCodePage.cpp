/*
 * Maps Windows language identifiers to English names, locales and default code pages through a
 * fixed table, and passes a text through a code page with iconv. WideToAnsi chains two Iconv
 * converters, UTF-16LE into the code page and the result back into UTF-8, so the output is UTF-8
 * limited to what the code page can hold. Each Run converts its whole input, puts "?" for a
 * sequence it cannot convert and ends by flushing the converter's shift state. Lookups scan the
 * table in order, and unknown identifiers give empty names and code page 0.
 */
#include "common/LcCodePage.h"

#include <cerrno>
#include <iconv.h>
#include <string>

namespace lc {
namespace {

struct LanguageInfo {
    std::int32_t lcid;
    const char* name;
    std::int32_t codePage;
    const char* locale;
};

// Windows' identifiers of the commonly installed languages.
constexpr LanguageInfo kLanguages[] = {
    {1025, "Arabic (Saudi Arabia)", 1256, "ar_SA"},
    {1026, "Bulgarian (Bulgaria)", 1251, "bg_BG"},
    {1027, "Catalan (Catalan)", 1252, "ca_ES"},
    {1028, "Chinese (Taiwan)", 950, "zh_TW"},
    {1029, "Czech (Czech Republic)", 1250, "cs_CZ"},
    {1030, "Danish (Denmark)", 1252, "da_DK"},
    {1031, "German (Germany)", 1252, "de_DE"},
    {1032, "Greek (Greece)", 1253, "el_GR"},
    {1033, "English (United States)", 1252, "en_US"},
    {1034, "Spanish (Spain)", 1252, "es_ES"},
    {1035, "Finnish (Finland)", 1252, "fi_FI"},
    {1036, "French (France)", 1252, "fr_FR"},
    {1037, "Hebrew (Israel)", 1255, "he_IL"},
    {1038, "Hungarian (Hungary)", 1250, "hu_HU"},
    {1039, "Icelandic (Iceland)", 1252, "is_IS"},
    {1040, "Italian (Italy)", 1252, "it_IT"},
    {1041, "Japanese (Japan)", 932, "ja_JP"},
    {1042, "Korean (Korea)", 949, "ko_KR"},
    {1043, "Dutch (Netherlands)", 1252, "nl_NL"},
    {1044, "Norwegian, Bokmål (Norway)", 1252, "nb_NO"},
    {1045, "Polish (Poland)", 1250, "pl_PL"},
    {1046, "Portuguese (Brazil)", 1252, "pt_BR"},
    {1048, "Romanian (Romania)", 1250, "ro_RO"},
    {1049, "Russian (Russia)", 1251, "ru_RU"},
    {1050, "Croatian (Croatia)", 1250, "hr_HR"},
    {1051, "Slovak (Slovakia)", 1250, "sk_SK"},
    {1053, "Swedish (Sweden)", 1252, "sv_SE"},
    {1054, "Thai (Thailand)", 874, "th_TH"},
    {1055, "Turkish (Turkey)", 1254, "tr_TR"},
    {1057, "Indonesian (Indonesia)", 1252, "id_ID"},
    {1058, "Ukrainian (Ukraine)", 1251, "uk_UA"},
    {1060, "Slovenian (Slovenia)", 1250, "sl_SI"},
    {1061, "Estonian (Estonia)", 1257, "et_EE"},
    {1062, "Latvian (Latvia)", 1257, "lv_LV"},
    {1063, "Lithuanian (Lithuania)", 1257, "lt_LT"},
    {1066, "Vietnamese (Vietnam)", 1258, "vi_VN"},
    {1069, "Basque (Basque)", 1252, "eu_ES"},
    {1110, "Galician (Galician)", 1252, "gl_ES"},
    {2052, "Chinese (People's Republic of China)", 936, "zh_CN"},
    {2055, "German (Switzerland)", 1252, "de_CH"},
    {2057, "English (United Kingdom)", 1252, "en_GB"},
    {2058, "Spanish (Mexico)", 1252, "es_MX"},
    {2060, "French (Belgium)", 1252, "fr_BE"},
    {2064, "Italian (Switzerland)", 1252, "it_CH"},
    {2067, "Dutch (Belgium)", 1252, "nl_BE"},
    {2070, "Portuguese (Portugal)", 1252, "pt_PT"},
    {3081, "English (Australia)", 1252, "en_AU"},
    {3082, "Spanish (Spain, International Sort)", 1252, "es_ES"},
    {3084, "French (Canada)", 1252, "fr_CA"},
    {4105, "English (Canada)", 1252, "en_CA"},
    {11274, "Spanish (Argentina)", 1252, "es_AR"},
};

// Linear scan; the identifiers in the table are distinct, though two entries share the locale
// "es_ES".
const LanguageInfo* Find(std::int32_t lcid) {
    for (const auto& l : kLanguages)
        if (l.lcid == lcid) return &l;
    return nullptr;
}

class Iconv {
public:
    // iconv_open reports failure as (iconv_t)-1; ok() tests for it, the destructor closes only a
    // valid descriptor, and copying is deleted so each descriptor is closed once.
    Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Iconv() {
        if (ok()) iconv_close(cd_);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Converts all of in; an input sequence that cannot be converted gives
    // "?" and is skipped by its unit size (wider for a surrogate pair).
    QByteArray Run(const char* in, std::size_t inLeft, bool utf16In) {
        QByteArray out;
        char buf[4096];
        char* src = const_cast<char*>(in);
        while (inLeft > 0) {
            char* dst = buf;
            std::size_t dstLeft = sizeof buf;
            // iconv advances src and dst and lowers both counters as it converts, so whatever it
            // wrote is appended even when it stops early.
            const std::size_t r = iconv(cd_, &src, &inLeft, &dst, &dstLeft);
            out.append(buf, dst - buf);
            // A full output buffer (E2BIG) only needs another pass with an emptied buffer; any
            // other stop is an input sequence it could not convert.
            if (r != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
            out.append('?');
            std::size_t skip = utf16In ? 2 : 1;
            // A high surrogate (D800–DBFF) followed by a low one (DC00–DFFF), read little-endian,
            // is one character, so it gives one "?" and 4 skipped bytes: bytes 3D D8 00 DE give
            // 0xD83D and 0xDE00.
            if (utf16In && inLeft >= 4) {
                const auto u0 = static_cast<unsigned char>(src[0]) | (static_cast<unsigned char>(src[1]) << 8);
                const auto u1 = static_cast<unsigned char>(src[2]) | (static_cast<unsigned char>(src[3]) << 8);
                if (u0 >= 0xD800 && u0 < 0xDC00 && u1 >= 0xDC00 && u1 < 0xE000) skip = 4;
            }
            // A trailing odd byte shorter than the unit ends the loop instead of running past the
            // input.
            if (skip > inLeft) skip = inLeft;
            src += skip;
            inLeft -= skip;
        }
        char* dst = buf;
        std::size_t dstLeft = sizeof buf;
        // Null input asks iconv to write any bytes that return a stateful encoding to its initial
        // state.
        iconv(cd_, nullptr, nullptr, &dst, &dstLeft);
        out.append(buf, dst - buf);
        return out;
    }

private:
    iconv_t cd_;
};

// iconv's name of a Windows code page: most go by "CPnnnn", these only by
// their own names.
std::string IconvName(std::int32_t codePage) {
    // The ISO pages map by their last digits: 28592 gives "ISO-8859-2", 28605 gives "ISO-8859-15";
    // anything else not listed becomes, e.g., 1251 → "CP1251".
    if (codePage >= 28591 && codePage <= 28605) return "ISO-8859-" + std::to_string(codePage - 28590);
    switch (codePage) {
    case 20127: return "ASCII";
    case 20866: return "KOI8-R";
    case 10000: return "MACINTOSH";
    case 54936: return "GB18030";
    default: return "CP" + std::to_string(codePage);
    }
}

} // namespace

QString KnownLanguageName(std::int32_t lcid) {
    const LanguageInfo* l = Find(lcid);
    return l ? QString::fromUtf8(l->name) : QString();
}

QString LocaleName(std::int32_t lcid) {
    const LanguageInfo* l = Find(lcid);
    return l ? QString::fromLatin1(l->locale) : QString();
}

std::int32_t LocaleCodePage(std::int32_t lcid) {
    const LanguageInfo* l = Find(lcid);
    return l ? l->codePage : 0;
}

QByteArray WideToAnsi(const QString& text, std::int32_t codePage) {
    if (text.isEmpty()) return {};
    // Code pages 0 and 65001 skip conversion, and so does a code page either converter cannot
    // open.
    if (codePage == 0 || codePage == 65001) return text.toUtf8();
    const std::string name = IconvName(codePage);
    Iconv narrow(name.c_str(), "UTF-16LE");
    Iconv widen("UTF-8", name.c_str());
    if (!narrow.ok() || !widen.ok()) return text.toUtf8();
    // The byte count is two per UTF-16 unit of the text.
    const QByteArray bytes = narrow.Run(reinterpret_cast<const char*>(text.utf16()),
                                        static_cast<std::size_t>(text.size()) * 2, true);
    return widen.Run(bytes.constData(), static_cast<std::size_t>(bytes.size()), false);
}

} // namespace lc
