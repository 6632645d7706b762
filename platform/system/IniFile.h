#pragma once
// Profile (INI) files with the semantics the programs rely on: sections and
// keys found without regard to case; values trimmed, one pair of quotes
// removed, at most 2047 characters; a write replaces the key in place or
// appends it to its section (adding the section when missing) and leaves
// every other line as it was. Each call reads or writes the file whole, and
// a write replaces the file atomically so a concurrent reader never sees
// half of it.
#include <QString>

namespace platform {

class TIniFile {
public:
    explicit TIniFile(QString fileName) : fileName_(std::move(fileName)) {}

    const QString& FileName() const { return fileName_; }

    QString ReadString(const QString& section, const QString& key, const QString& def) const;
    // Decimal with an optional sign, or hexadecimal after "0x"/"0X";
    // anything else gives the default.
    int ReadInteger(const QString& section, const QString& key, int def) const;

    // Raise EIniFileException "Unable to write to <path>" when the file
    // cannot be written.
    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int value);

    static constexpr int MaxValueLength = 2047;

private:
    QString fileName_;
};

// The integer conversion of ReadInteger, on its own.
bool ParseProfileInteger(const QString& text, int& value);

} // namespace platform
