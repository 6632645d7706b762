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
};

// Windows' identifiers of the commonly installed languages.
constexpr LanguageInfo kLanguages[] = {
    {1025, "Arabic (Saudi Arabia)", 1256},
    {1026, "Bulgarian (Bulgaria)", 1251},
    {1027, "Catalan (Catalan)", 1252},
    {1028, "Chinese (Taiwan)", 950},
    {1029, "Czech (Czech Republic)", 1250},
    {1030, "Danish (Denmark)", 1252},
    {1031, "German (Germany)", 1252},
    {1032, "Greek (Greece)", 1253},
    {1033, "English (United States)", 1252},
    {1034, "Spanish (Spain)", 1252},
    {1035, "Finnish (Finland)", 1252},
    {1036, "French (France)", 1252},
    {1037, "Hebrew (Israel)", 1255},
    {1038, "Hungarian (Hungary)", 1250},
    {1039, "Icelandic (Iceland)", 1252},
    {1040, "Italian (Italy)", 1252},
    {1041, "Japanese (Japan)", 932},
    {1042, "Korean (Korea)", 949},
    {1043, "Dutch (Netherlands)", 1252},
    {1044, "Norwegian, Bokmål (Norway)", 1252},
    {1045, "Polish (Poland)", 1250},
    {1046, "Portuguese (Brazil)", 1252},
    {1048, "Romanian (Romania)", 1250},
    {1049, "Russian (Russia)", 1251},
    {1050, "Croatian (Croatia)", 1250},
    {1051, "Slovak (Slovakia)", 1250},
    {1053, "Swedish (Sweden)", 1252},
    {1054, "Thai (Thailand)", 874},
    {1055, "Turkish (Turkey)", 1254},
    {1057, "Indonesian (Indonesia)", 1252},
    {1058, "Ukrainian (Ukraine)", 1251},
    {1060, "Slovenian (Slovenia)", 1250},
    {1061, "Estonian (Estonia)", 1257},
    {1062, "Latvian (Latvia)", 1257},
    {1063, "Lithuanian (Lithuania)", 1257},
    {1066, "Vietnamese (Vietnam)", 1258},
    {1069, "Basque (Basque)", 1252},
    {1110, "Galician (Galician)", 1252},
    {2052, "Chinese (People's Republic of China)", 936},
    {2055, "German (Switzerland)", 1252},
    {2057, "English (United Kingdom)", 1252},
    {2058, "Spanish (Mexico)", 1252},
    {2060, "French (Belgium)", 1252},
    {2064, "Italian (Switzerland)", 1252},
    {2067, "Dutch (Belgium)", 1252},
    {2070, "Portuguese (Portugal)", 1252},
    {3081, "English (Australia)", 1252},
    {3082, "Spanish (Spain, International Sort)", 1252},
    {3084, "French (Canada)", 1252},
    {4105, "English (Canada)", 1252},
    {11274, "Spanish (Argentina)", 1252},
};

const LanguageInfo* Find(std::int32_t lcid) {
    for (const auto& l : kLanguages)
        if (l.lcid == lcid) return &l;
    return nullptr;
}

class Iconv {
public:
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
            const std::size_t r = iconv(cd_, &src, &inLeft, &dst, &dstLeft);
            out.append(buf, dst - buf);
            if (r != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
            out.append('?');
            std::size_t skip = utf16In ? 2 : 1;
            if (utf16In && inLeft >= 4) {
                const auto u0 = static_cast<unsigned char>(src[0]) | (static_cast<unsigned char>(src[1]) << 8);
                const auto u1 = static_cast<unsigned char>(src[2]) | (static_cast<unsigned char>(src[3]) << 8);
                if (u0 >= 0xD800 && u0 < 0xDC00 && u1 >= 0xDC00 && u1 < 0xE000) skip = 4;
            }
            if (skip > inLeft) skip = inLeft;
            src += skip;
            inLeft -= skip;
        }
        char* dst = buf;
        std::size_t dstLeft = sizeof buf;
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

std::int32_t LocaleCodePage(std::int32_t lcid) {
    const LanguageInfo* l = Find(lcid);
    return l ? l->codePage : 0;
}

QByteArray WideToAnsi(const QString& text, std::int32_t codePage) {
    if (text.isEmpty()) return {};
    if (codePage == 0 || codePage == 65001) return text.toUtf8();
    const std::string name = IconvName(codePage);
    Iconv narrow(name.c_str(), "UTF-16LE");
    Iconv widen("UTF-8", name.c_str());
    if (!narrow.ok() || !widen.ok()) return text.toUtf8();
    const QByteArray bytes = narrow.Run(reinterpret_cast<const char*>(text.utf16()),
                                        static_cast<std::size_t>(text.size()) * 2, true);
    return widen.Run(bytes.constData(), static_cast<std::size_t>(bytes.size()), false);
}

} // namespace lc
