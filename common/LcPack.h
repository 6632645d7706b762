#pragma once
// One language pack: its header, its languages and the lookups of a chosen
// language in its string and window resources.
#include "common/LcPe.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace lc {

// Called once per language of a pack while it is opened; 0 stops the listing.
using TLanguageCallback = std::int32_t (*)(std::int32_t Lcid, void* Context);

// One window record loaded for one language. The texts stay in the pack,
// which outlives the record.
struct TProp {
    QByteArrayView FComponentName;
    QByteArrayView FPropPath;
    Bytes FTextBytes; // UTF-16LE
    bool FPresent = false;
    QString Text() const;
};

class TLcf {
public:
    // Loads the module and its header, lists the languages through the
    // callback, selects Lcid: -1 file or header unusable, 0 Lcid absent, 1 found.
    std::int32_t OpenPack(const std::string& fileName, std::int32_t Lcid, TLanguageCallback Callback,
                          void* Context);
    std::int32_t OpenModule(std::shared_ptr<const PeModule> module, std::int32_t Lcid, TLanguageCallback Callback,
                            void* Context);

    // Finds Lcid in the header; false leaves the outputs untouched.
    bool FindLanguage(std::int32_t Lcid, std::int32_t* StringIndex, std::int32_t& CodePage,
                      std::int32_t* Position) const;

    // The current language's text for a resource-string id, else the own
    // text (cut to 1023 characters), both through the language's code page.
    QString TranslateResString(int id, const QString& ownText) const;

    // The records of one window class (resource named by the class name in
    // upper case) for a language position, from the table's last record to
    // its first. False when the class has no resource.
    bool LoadClassRecords(const QByteArray& upperClassName, std::int32_t position, std::vector<TProp>& out) const;

    std::int32_t FStringIndex = 0;
    std::int32_t FPosition = 0;
    std::shared_ptr<const PeModule> FModule;
    std::int32_t FLcid = 0;
    std::int32_t FCodePage = 0;
    std::optional<Bytes> FHeader;
    bool FLocaleCodePages = false;

private:
    std::int32_t LanguageCount() const;
};

// Splits at the delimiter from the 1-based Pos on; Pos becomes 0 after the last token.
QByteArrayView NextToken(QByteArrayView text, char delimiter, qsizetype& pos);
// 1-based position of sub in text at start or later; 0 when none.
qsizetype PosFrom(QByteArrayView sub, QByteArrayView text, qsizetype start);

} // namespace lc
