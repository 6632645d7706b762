/*
 * Reads and writes ini keys through the ini object, taking each key's section and name, and on
 * reads its default, from the key constant.
 */
#include "common/Settings.h"

namespace settings {

int Read(const platform::TIniFile& ini, const IntKey& key) {
    return ini.ReadInteger(key.section, key.name, key.def);
}

QString Read(const platform::TIniFile& ini, const TextKey& key) {
    return ini.ReadString(key.section, key.name, key.def);
}

void Write(platform::TIniFile& ini, const IntKey& key, int value) { ini.WriteInteger(key.section, key.name, value); }

void Write(platform::TIniFile& ini, const TextKey& key, const QString& value) {
    ini.WriteString(key.section, key.name, value);
}

} // namespace settings
