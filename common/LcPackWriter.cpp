/*
 * Turns a pack's contents into byte blobs and passes them to the module writer. HeaderData,
 * StringData and WindowData each build one resource from little-endian 32-bit fields and UTF-16
 * text. PackResources names those blobs: the header, one blob per string id and one per window
 * class. BuildPack wraps the blobs in a resource-only module. A text without a translation is
 * written as offset 0 and length -1.
 */
#include "common/LcPackWriter.h"

namespace lc {
namespace {

// Writes x little-endian at byte at and grows the vector first when needed, so writing at v.size()
// appends.
void Put32(std::vector<std::uint8_t>& v, std::size_t at, std::int32_t x) {
    if (v.size() < at + 4) v.resize(at + 4);
    const auto u = static_cast<std::uint32_t>(x);
    for (int i = 0; i < 4; ++i) v[at + i] = static_cast<std::uint8_t>(u >> (8 * i));
}
void Append32(std::vector<std::uint8_t>& v, std::int32_t x) { Put32(v, v.size(), x); }
// Writes each UTF-16 code unit low byte first, with no terminator, so the byte length is always
// size() * 2.
void AppendUtf16(std::vector<std::uint8_t>& v, const QString& s) {
    for (QChar c : s) {
        v.push_back(static_cast<std::uint8_t>(c.unicode() & 0xFF));
        v.push_back(static_cast<std::uint8_t>(c.unicode() >> 8));
    }
}

} // namespace

std::vector<std::uint8_t> HeaderData(std::int32_t flags, const std::vector<std::int32_t>& lcids,
                                     const std::vector<std::int32_t>& codePages) {
    // Layout: eight magic bytes, flags, the language count, the LCIDs, then the code pages with no
    // count of their own.
    std::vector<std::uint8_t> v{'L', 'C', 'H', 'E', 'A', 'D', 'E', 'R'};
    Append32(v, flags);
    Append32(v, static_cast<std::int32_t>(lcids.size()));
    for (auto l : lcids) Append32(v, l);
    for (auto c : codePages) Append32(v, c);
    return v;
}

std::vector<std::uint8_t> StringData(const Texts& entries) {
    // The table comes first, with one 8-byte (offset, byte length) pair per entry, and offsets
    // count from the resource's start. For {"ab", nullopt} the table takes 16 bytes and "ab" gets
    // (16, 4) with its 4 bytes after the table. The second entry gets (0, -1), for 20 bytes in
    // all.
    std::vector<std::uint8_t> v(8 * entries.size(), 0);
    for (std::size_t k = 0; k < entries.size(); ++k) {
        if (!entries[k]) {
            Put32(v, 8 * k, 0);
            Put32(v, 8 * k + 4, -1);
            continue;
        }
        Put32(v, 8 * k, static_cast<std::int32_t>(v.size()));
        Put32(v, 8 * k + 4, static_cast<std::int32_t>(entries[k]->size() * 2));
        AppendUtf16(v, *entries[k]);
    }
    return v;
}

std::vector<std::uint8_t> WindowData(const std::vector<WindowRecord>& records, const QByteArray& skipped) {
    std::vector<std::uint8_t> v;
    Append32(v, static_cast<std::int32_t>(skipped.size()));
    v.insert(v.end(), skipped.begin(), skipped.end());
    Append32(v, static_cast<std::int32_t>(records.size()));
    const std::size_t tableAt = v.size();
    // Record offsets in this table count from the table's start, so the first record sits at 8 *
    // records.size().
    v.resize(tableAt + 8 * records.size(), 0);
    for (std::size_t j = 0; j < records.size(); ++j) {
        const WindowRecord& r = records[j];
        const std::size_t recAt = v.size();
        Put32(v, tableAt + 8 * j, static_cast<std::int32_t>(recAt - tableAt));
        // Fixed part, then the path text, then the translations; offsets
        // count from the record's start.
        const std::size_t fixed = 8 + 8 * r.texts.size();
        // Example: a 3-byte path and one text "x" give fixed = 16. The path fills bytes 16 to 18
        // and the text's pair reads (19, 2). Records are not padded.
        v.resize(recAt + fixed, 0);
        Put32(v, recAt, static_cast<std::int32_t>(fixed));
        Put32(v, recAt + 4, static_cast<std::int32_t>(r.path.size()));
        v.insert(v.end(), r.path.begin(), r.path.end());
        for (std::size_t p = 0; p < r.texts.size(); ++p) {
            const std::size_t pair = recAt + 8 + 8 * p;
            if (!r.texts[p]) {
                Put32(v, pair, 0);
                Put32(v, pair + 4, -1);
                continue;
            }
            Put32(v, pair, static_cast<std::int32_t>(v.size() - recAt));
            Put32(v, pair + 4, static_cast<std::int32_t>(r.texts[p]->size() * 2));
            AppendUtf16(v, *r.texts[p]);
        }
    }
    return v;
}

std::vector<PeResource> PackResources(const PackContents& contents) {
    std::vector<PeResource> out;
    out.push_back({contents.codePages.empty() ? "LCHEADER" : "LCHEADE2", HeaderData(contents.flags, contents.lcids, contents.codePages)});
    for (const auto& [id, texts] : contents.strings) {
        Texts entries;
        // With flag bit 0 set, an untranslated entry is put first, so the caller's texts start at
        // index 1.
        if (contents.flags & 1) entries.push_back(std::nullopt);
        entries.insert(entries.end(), texts.begin(), texts.end());
        out.push_back({std::to_string(id), StringData(entries)});
    }
    for (const auto& [name, records] : contents.classes)
        out.push_back({name.toUpper().toStdString(), WindowData(records)});
    return out;
}

std::vector<std::uint8_t> BuildPack(const PackContents& contents) { return WriteResourceModule(PackResources(contents)); }

} // namespace lc
