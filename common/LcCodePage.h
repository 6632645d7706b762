#pragma once
// Language identifiers: their names and code pages from a table of our own,
// and the narrowing of a text to a language's code page.
#include <QByteArray>
#include <QString>

#include <cstdint>

namespace lc {

// The English name of a language identifier ("Portuguese (Brazil)"); empty
// when the table does not know it.
QString KnownLanguageName(std::int32_t lcid);

// The locale of a language identifier ("pt_BR"); empty when unknown.
QString LocaleName(std::int32_t lcid);

// The default ANSI code page of a language identifier; 0 when unknown.
std::int32_t LocaleCodePage(std::int32_t lcid);

// The text as it comes out of the code page, as UTF-8: characters the code
// page lacks become "?". Code page 0 (the system's) and 65001 keep every
// character, as does a code page the converter does not know.
QByteArray WideToAnsi(const QString& text, std::int32_t codePage);

} // namespace lc
