#pragma once
// The keys of Cravelo.ini, each with its section and its default, named
// once for both programs: the recording station reads and writes them all,
// the playback station reads a few.
#include "platform/system/IniFile.h"

#include <QLatin1StringView>
#include <QString>


namespace settings {

inline constexpr QLatin1StringView kSystem("System");
inline constexpr QLatin1StringView kConfig("Configuracao");

struct IntKey {
    QLatin1StringView section;
    QLatin1StringView name;
    int def;
};
struct TextKey {
    QLatin1StringView section;
    QLatin1StringView name;
    QLatin1StringView def;
};

inline constexpr IntKey SomAtivo{kSystem, QLatin1StringView("iSomAtivo"), 1};
inline constexpr IntKey VideoAtivo{kSystem, QLatin1StringView("iVideoAtivo"), 1};
inline constexpr IntKey TamanhoVideo{kSystem, QLatin1StringView("iTamanhoVideo"), 0};
inline constexpr IntKey Idioma{kSystem, QLatin1StringView("iIdioma"), -1};
inline constexpr TextKey AutoGravar{kConfig, QLatin1StringView("sAutoGravar"), QLatin1StringView("N")};
inline constexpr IntKey DiasGravar{kConfig, QLatin1StringView("iDiasGravar"), 30};
inline constexpr IntKey TempoGravar{kConfig, QLatin1StringView("iTempoGravar"), 10};
inline constexpr TextKey EnderecoUrl{kConfig, QLatin1StringView("sEnderecoUrl"), QLatin1StringView()};
inline constexpr TextKey LocalGravar{kConfig, QLatin1StringView("sLocalGravar"), QLatin1StringView()};
inline constexpr TextKey LocalBackup{kConfig, QLatin1StringView("sLocalBackup"), QLatin1StringView()};
inline constexpr TextKey Codec{kConfig, QLatin1StringView("sCodec"), QLatin1StringView()};
inline constexpr TextKey Versao{kSystem, QLatin1StringView("sVersao"), QLatin1StringView()};
inline constexpr TextKey Guid{kSystem, QLatin1StringView("sGuid"), QLatin1StringView()};

// A missing key, or an integer key that is not a number, gives the default.
int Read(const platform::TIniFile& ini, const IntKey& key);
QString Read(const platform::TIniFile& ini, const TextKey& key);
void Write(platform::TIniFile& ini, const IntKey& key, int value);
void Write(platform::TIniFile& ini, const TextKey& key, const QString& value);

} // namespace settings
