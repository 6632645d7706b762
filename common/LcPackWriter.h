#pragma once
// Makes language packs: the resources of the pack format and the module
// that holds them. Used by the pack compiler and by the tests.
#include "common/LcPe.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace lc {

// One text per language position; nullopt: no translation for that language.
using Texts = std::vector<std::optional<QString>>;

struct WindowRecord {
    QByteArray path; // "component-Property.Path"
    Texts texts;
};

// The header: "LCHEADER", flags, the languages; with code pages, their table too
// (the resource is then to be named "LCHEADE2").
std::vector<std::uint8_t> HeaderData(std::int32_t flags, const std::vector<std::int32_t>& lcids,
                                     const std::vector<std::int32_t>& codePages = {});
// A string resource: one entry per text, in order.
std::vector<std::uint8_t> StringData(const Texts& entries);
// A window resource: the skipped text, then the record table in order.
std::vector<std::uint8_t> WindowData(const std::vector<WindowRecord>& records, const QByteArray& skipped = {});

struct PackContents {
    std::vector<std::int32_t> lcids;
    std::vector<std::int32_t> codePages; // empty: "LCHEADER"; else "LCHEADE2"
    std::int32_t flags = 0;
    // Resource-string id and its texts by language position (without the
    // leading entry that flag bit 0 adds, which is written without a text).
    std::vector<std::pair<int, Texts>> strings;
    // Window class name and its records.
    std::vector<std::pair<QByteArray, std::vector<WindowRecord>>> classes;
};
std::vector<PeResource> PackResources(const PackContents& contents);
std::vector<std::uint8_t> BuildPack(const PackContents& contents);

} // namespace lc
