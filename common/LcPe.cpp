/*
 * Reads and writes resource-only PE modules. The reader keeps the whole file, checks the DOS, PE
 * and optional headers, copies the section table and narrows rsrc_ to the resource directory. A
 * lookup then walks the type, name and language levels with FindEntry and maps the data entry's
 * RVA back to file bytes through the sections. Each read goes through Slice, which bounds it by
 * the bytes held. The writer lays out one .rsrc section behind minimal PE32 headers whose fields
 * sit where Parse looks for them.
 */
#include "common/LcPe.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace lc {

std::optional<Bytes> Slice(Bytes b, std::int64_t at, std::int64_t len) {
    // The code compares len with size - at, not at + len with size, so the 64-bit sum cannot wrap.
    // A zero length at the very end is allowed.
    if (at < 0 || len < 0 || at > static_cast<std::int64_t>(b.size()) ||
        len > static_cast<std::int64_t>(b.size()) - at)
        return std::nullopt;
    return b.subspan(static_cast<std::size_t>(at), static_cast<std::size_t>(len));
}

std::optional<std::uint16_t> ReadU16(Bytes b, std::int64_t at) {
    auto s = Slice(b, at, 2);
    if (!s) return std::nullopt;
    return static_cast<std::uint16_t>((*s)[0] | ((*s)[1] << 8));
}

std::optional<std::uint32_t> ReadU32(Bytes b, std::int64_t at) {
    auto s = Slice(b, at, 4);
    if (!s) return std::nullopt;
    return static_cast<std::uint32_t>((*s)[0]) | (static_cast<std::uint32_t>((*s)[1]) << 8) |
           (static_cast<std::uint32_t>((*s)[2]) << 16) | (static_cast<std::uint32_t>((*s)[3]) << 24);
}

std::optional<std::int32_t> ReadI32(Bytes b, std::int64_t at) {
    auto v = ReadU32(b, at);
    if (!v) return std::nullopt;
    return static_cast<std::int32_t>(*v);
}

std::shared_ptr<const PeModule> PeModule::Load(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return nullptr;
    std::vector<std::uint8_t> bytes;
    std::uint8_t buf[65536];
    bool tooBig = false;
    for (;;) {
        // Reads in 64 KiB chunks and stops as soon as the total would pass kMaxModuleSize, so an
        // oversized file is never read in full.
        const std::size_t n = std::fread(buf, 1, sizeof buf, f);
        if (n == 0) break;
        if (static_cast<std::int64_t>(bytes.size() + n) > kMaxModuleSize) {
            tooBig = true;
            break;
        }
        bytes.insert(bytes.end(), buf, buf + n);
    }
    // A read error and a too-large file both give nullptr, and the file is closed in either case.
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed || tooBig) return nullptr;
    return FromBytes(std::move(bytes));
}

std::shared_ptr<const PeModule> PeModule::FromBytes(std::vector<std::uint8_t> bytes) {
    if (static_cast<std::int64_t>(bytes.size()) > kMaxModuleSize) return nullptr;
    std::shared_ptr<PeModule> m(new PeModule);
    m->bytes_ = std::move(bytes);
    // bytes_ is moved in before Parse, because rsrc_ is a span into it. A failed parse drops the
    // module.
    if (!m->Parse()) return nullptr;
    return m;
}

bool PeModule::Parse() {
    const Bytes b(bytes_);
    if (b.size() < 64 || b[0] != 'M' || b[1] != 'Z') return false;
    // e_lfanew at 0x3C gives the offset of the "PE\0\0" signature. The 20-byte COFF header follows
    // it, with the section count at +2 and the optional header's size at +16.
    const auto peAt = ReadU32(b, 0x3C);
    if (!peAt) return false;
    const std::int64_t pe = *peAt;
    const auto sig = Slice(b, pe, 4);
    if (!sig || std::memcmp(sig->data(), "PE\0\0", 4) != 0) return false;
    const std::int64_t coff = pe + 4;
    const auto sectionCount = ReadU16(b, coff + 2);
    const auto optSize = ReadU16(b, coff + 16);
    if (!sectionCount || !optSize) return false;
    const std::int64_t opt = coff + 20;
    const auto magic = ReadU16(b, opt);
    if (!magic) return false;
    // The data directories follow the fixed part, whose size depends on the variant.
    std::int64_t dirCountAt;
    // 0x10B is PE32 and 0x20B is PE32+. In both, NumberOfRvaAndSizes sits right before the
    // directory array.
    if (*magic == 0x10B)
        dirCountAt = opt + 92;
    else if (*magic == 0x20B)
        dirCountAt = opt + 108;
    else
        return false;
    const auto dirCount = ReadU32(b, dirCountAt);
    if (!dirCount || *dirCount < 3) return false;
    // Directory index 2, 8 bytes per directory, is the resource table. It must lie inside the
    // declared optional header and have a nonzero RVA.
    const std::int64_t resDirAt = dirCountAt + 4 + 2 * 8;
    if (resDirAt + 8 > opt + *optSize) return false;
    const auto resRva = ReadU32(b, resDirAt);
    if (!resRva || *resRva == 0) return false;

    const std::int64_t secTable = opt + *optSize;
    // The whole table is checked once, at 40 bytes per section, so the dereferenced reads below
    // always hold a value.
    if (!Slice(b, secTable, static_cast<std::int64_t>(*sectionCount) * 40)) return false;
    for (std::int64_t i = 0; i < *sectionCount; ++i) {
        const std::int64_t s = secTable + i * 40;
        // Fields read: VirtualAddress at +12, VirtualSize at +8, PointerToRawData at +20 and
        // SizeOfRawData at +16.
        sections_.push_back({*ReadU32(b, s + 12), *ReadU32(b, s + 8), *ReadU32(b, s + 20), *ReadU32(b, s + 16)});
    }
    // The directory runs from its start to the end of its section's data in the file.
    for (const Section& s : sections_) {
        const std::int64_t rel = static_cast<std::int64_t>(*resRva) - s.va;
        // A section is matched by its raw size, not its virtual size, so the RVA must fall on
        // bytes the file stores. The first such section wins.
        if (rel < 0 || rel >= s.rawSize) continue;
        // fileEnd is clamped to the file's length for a section whose raw data runs past the end.
        const std::int64_t fileEnd = std::min<std::int64_t>(static_cast<std::int64_t>(s.rawOffset) + s.rawSize,
                                                            static_cast<std::int64_t>(b.size()));
        const std::int64_t start = static_cast<std::int64_t>(s.rawOffset) + rel;
        if (start >= fileEnd) return false;
        // Offsets inside the resource directories count from the directory's start, which is why
        // rsrc_ begins exactly there.
        rsrc_ = *Slice(b, start, fileEnd - start);
        rsrcRva_ = *resRva;
        return true;
    }
    return false;
}

std::optional<Bytes> PeModule::AtRva(std::uint32_t rva, std::uint32_t size) const {
    const Bytes b(bytes_);
    for (const Section& s : sections_) {
        const std::int64_t rel = static_cast<std::int64_t>(rva) - s.va;
        if (rel < 0 || rel >= s.rawSize) continue;
        // The whole range must fit in the section that holds its first byte. For a section at
        // 0x1000 with 0x200 raw bytes, rva 0x11F0 with size 0x20 fails, since 0x1F0 + 0x20 >
        // 0x200.
        if (rel + size > s.rawSize) return std::nullopt;
        return Slice(b, static_cast<std::int64_t>(s.rawOffset) + rel, size);
    }
    return std::nullopt;
}

static char16_t UpperAscii(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

// Offset (within the resource directory) of the matching entry's target:
// a subdirectory when wantDir, else a data entry. With neither name nor id,
// the first entry of the right kind.
std::optional<std::uint32_t> PeModule::FindEntry(std::uint32_t dirOffset, const std::u16string* name,
                                                 std::optional<std::uint32_t> id, bool wantDir) const {
    // A directory has a 16-byte header with the named-entry count at +12 and the id-entry count at
    // +14, followed by its entries at 8 bytes each.
    const auto named = ReadU16(rsrc_, static_cast<std::int64_t>(dirOffset) + 12);
    const auto ids = ReadU16(rsrc_, static_cast<std::int64_t>(dirOffset) + 14);
    if (!named || !ids) return std::nullopt;
    const std::int64_t count = static_cast<std::int64_t>(*named) + *ids;
    const std::int64_t first = static_cast<std::int64_t>(dirOffset) + 16;
    // All entries are bounds-checked together, so the per-entry reads below always hold a value.
    if (!Slice(rsrc_, first, count * 8)) return std::nullopt;
    for (std::int64_t i = 0; i < count; ++i) {
        const std::uint32_t nameField = *ReadU32(rsrc_, first + i * 8);
        const std::uint32_t target = *ReadU32(rsrc_, first + i * 8 + 4);
        // The target's top bit marks a subdirectory. Entries of the other kind are skipped and do
        // not fail the search.
        if (((target & 0x80000000u) != 0) != wantDir) continue;
        const bool isString = (nameField & 0x80000000u) != 0;
        if (name) {
            if (!isString) continue;
            // A string name is a 16-bit length in UTF-16 units followed by the units, at an offset
            // inside rsrc_. A name that cannot be read simply does not match.
            const std::int64_t at = nameField & 0x7FFFFFFFu;
            const auto len = ReadU16(rsrc_, at);
            if (!len || *len != name->size()) continue;
            const auto chars = Slice(rsrc_, at + 2, static_cast<std::int64_t>(*len) * 2);
            if (!chars) continue;
            bool same = true;
            for (std::size_t k = 0; k < name->size() && same; ++k) {
                const char16_t c = static_cast<char16_t>((*chars)[2 * k] | ((*chars)[2 * k + 1] << 8));
                same = UpperAscii(c) == UpperAscii((*name)[k]);
            }
            if (!same) continue;
        } else if (id) {
            if (isString || nameField != *id) continue;
        }
        // The returned offset is relative to rsrc_, ready for the next FindEntry or for reading a
        // data entry.
        return target & 0x7FFFFFFFu;
    }
    return std::nullopt;
}

std::optional<std::uint32_t> PeModule::FindRcDataEntry(std::string_view name) const {
    std::u16string wanted;
    // Each char widens to one UTF-16 unit by its unsigned value, so a multi-byte UTF-8 name
    // becomes several units.
    for (char c : name) wanted.push_back(static_cast<unsigned char>(c));
    // type, then name, then the first language; each level is a subdirectory
    // but the last, which is a data entry.
    const auto typeDir = FindEntry(0, nullptr, kRtRcData, true);
    if (!typeDir) return std::nullopt;
    const auto nameDir = FindEntry(*typeDir, &wanted, std::nullopt, true);
    if (!nameDir) return std::nullopt;
    return FindEntry(*nameDir, nullptr, std::nullopt, false);
}

bool PeModule::HasRcData(std::string_view name) const { return FindRcDataEntry(name).has_value(); }

std::optional<Bytes> PeModule::FindRcData(std::string_view name) const {
    const auto dataEntry = FindRcDataEntry(name);
    if (!dataEntry) return std::nullopt;
    // A data entry holds the data's RVA at +0 and its size at +4. The RVA is an image address, so
    // AtRva maps it through the sections.
    const auto rva = ReadU32(rsrc_, *dataEntry);
    const auto size = ReadU32(rsrc_, static_cast<std::int64_t>(*dataEntry) + 4);
    if (!rva || !size) return std::nullopt;
    return AtRva(*rva, *size);
}

// ---- writer ----------------------------------------------------------------

namespace {
void Put16(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x) {
    if (v.size() < at + 2) v.resize(at + 2);
    v[at] = x & 0xFF;
    v[at + 1] = (x >> 8) & 0xFF;
}
void Put32(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x) {
    Put16(v, at, x & 0xFFFF);
    Put16(v, at + 2, x >> 16);
}
// Rounds up to a multiple of a, which must be nonzero: AlignUp(13, 8) is 16 and AlignUp(16, 8)
// stays 16.
std::size_t AlignUp(std::size_t x, std::size_t a) { return (x + a - 1) / a * a; }
std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
}
} // namespace

std::vector<std::uint8_t> WriteResourceModule(const std::vector<PeResource>& resources) {
    constexpr std::uint32_t kSectionRva = 0x1000;
    constexpr std::size_t kHeaders = 0x200;

    // Types by id, ascending; names within a type sorted, as loaders search them.
    std::vector<std::uint32_t> types;
    for (const auto& r : resources)
        if (std::find(types.begin(), types.end(), r.type) == types.end()) types.push_back(r.type);
    std::sort(types.begin(), types.end());
    std::vector<std::vector<const PeResource*>> byType(types.size());
    for (const auto& r : resources) {
        const auto t = std::find(types.begin(), types.end(), r.type) - types.begin();
        byType[t].push_back(&r);
    }
    for (auto& list : byType)
        std::stable_sort(list.begin(), list.end(),
                         [](const PeResource* a, const PeResource* b) { return Upper(a->name) < Upper(b->name); });

    // Layout of the section: root, type directories, name directories,
    // data entries, name strings, data.
    std::size_t at = 16 + 8 * types.size();
    // at starts after the root: its 16-byte header plus one 8-byte entry per type. Every block is
    // sized before any byte is written, so each forward offset is known. Example, one type holding
    // a 5-byte resource "AB": type directory at 24, name directory at 48, data entry at 72, 6-byte
    // name string at 88, data aligned to 96, section size 101.
    std::vector<std::size_t> typeDirAt(types.size());
    for (std::size_t t = 0; t < types.size(); ++t) {
        typeDirAt[t] = at;
        at += 16 + 8 * byType[t].size();
    }
    std::vector<std::vector<std::size_t>> nameDirAt(types.size()), entryAt(types.size()), stringAt(types.size()),
        dataAt(types.size());
    for (std::size_t t = 0; t < types.size(); ++t)
        for (std::size_t i = 0; i < byType[t].size(); ++i) {
            nameDirAt[t].push_back(at);
            at += 16 + 8;
        }
    for (std::size_t t = 0; t < types.size(); ++t)
        for (std::size_t i = 0; i < byType[t].size(); ++i) {
            entryAt[t].push_back(at);
            // A data entry is 16 bytes: RVA, size, code page and a reserved field. The last two
            // stay zero.
            at += 16;
        }
    for (std::size_t t = 0; t < types.size(); ++t)
        for (const PeResource* r : byType[t]) {
            stringAt[t].push_back(at);
            // The stored name is a 16-bit length plus one UTF-16 unit per byte.
            at += 2 + 2 * r->name.size();
        }
    for (std::size_t t = 0; t < types.size(); ++t)
        for (const PeResource* r : byType[t]) {
            at = AlignUp(at, 8);
            dataAt[t].push_back(at);
            at += r->data.size();
        }
    // Even with no resources, the section keeps the root directory's 16 bytes.
    const std::size_t sectionSize = std::max<std::size_t>(at, 16);

    std::vector<std::uint8_t> sec(sectionSize, 0);
    // The root lists every type as an id entry, so only its id count at +14 is set.
    Put16(sec, 14, static_cast<std::uint32_t>(types.size()));
    for (std::size_t t = 0; t < types.size(); ++t) {
        Put32(sec, 16 + 8 * t, types[t]);
        Put32(sec, 16 + 8 * t + 4, 0x80000000u | static_cast<std::uint32_t>(typeDirAt[t]));
        // Inside a type every name is a string, so only the named count at +12 is set.
        Put16(sec, typeDirAt[t] + 12, static_cast<std::uint32_t>(byType[t].size()));
        for (std::size_t i = 0; i < byType[t].size(); ++i) {
            const PeResource& r = *byType[t][i];
            const std::size_t e = typeDirAt[t] + 16 + 8 * i;
            Put32(sec, e, 0x80000000u | static_cast<std::uint32_t>(stringAt[t][i]));
            // Directory targets carry the top bit and the data-entry target at +20 below does not.
            // The name field's top bit marks a string.
            Put32(sec, e + 4, 0x80000000u | static_cast<std::uint32_t>(nameDirAt[t][i]));
            // One language: neutral.
            Put16(sec, nameDirAt[t][i] + 14, 1);
            Put32(sec, nameDirAt[t][i] + 16, 0);
            Put32(sec, nameDirAt[t][i] + 20, static_cast<std::uint32_t>(entryAt[t][i]));
            // The data RVA adds kSectionRva, the address the section header gives the section.
            // AtRva later subtracts it again.
            Put32(sec, entryAt[t][i], kSectionRva + static_cast<std::uint32_t>(dataAt[t][i]));
            Put32(sec, entryAt[t][i] + 4, static_cast<std::uint32_t>(r.data.size()));
            const std::string upper = Upper(r.name);
            Put16(sec, stringAt[t][i], static_cast<std::uint32_t>(upper.size()));
            for (std::size_t k = 0; k < upper.size(); ++k)
                Put16(sec, stringAt[t][i] + 2 + 2 * k, static_cast<unsigned char>(upper[k]));
            std::copy(r.data.begin(), r.data.end(), sec.begin() + static_cast<std::ptrdiff_t>(dataAt[t][i]));
        }
    }

    // Raw data is padded to the 0x200 file alignment and starts right after the 0x200-byte header
    // block.
    const std::size_t rawSize = AlignUp(sectionSize, 0x200);
    std::vector<std::uint8_t> out(kHeaders, 0);
    out[0] = 'M';
    out[1] = 'Z';
    // The PE signature goes at 0x40, right after the 64-byte DOS header, and the COFF header
    // follows at 0x44.
    Put32(out, 0x3C, 0x40);
    std::memcpy(out.data() + 0x40, "PE\0\0", 4);
    const std::size_t coff = 0x44;
    Put16(out, coff, 0x14C);                // i386
    Put16(out, coff + 2, 1);                // one section
    // 0xE0 is the size of a PE32 optional header with all 16 data directories, so the section
    // header starts at opt + 0xE0.
    Put16(out, coff + 16, 0xE0);            // optional header size
    Put16(out, coff + 18, 0x2102);          // executable image, 32-bit, DLL
    const std::size_t opt = coff + 20;
    Put16(out, opt, 0x10B);                 // PE32
    Put32(out, opt + 8, static_cast<std::uint32_t>(rawSize)); // size of initialized data
    Put32(out, opt + 28, 0x10000000);       // image base
    Put32(out, opt + 32, 0x1000);           // section alignment
    Put32(out, opt + 36, 0x200);            // file alignment
    Put16(out, opt + 40, 4);                // OS version
    Put16(out, opt + 48, 4);                // subsystem version
    // Rounds the section up to the 0x1000 alignment and adds the headers' page, e.g. 101 bytes
    // give 0x2000.
    Put32(out, opt + 56, kSectionRva + static_cast<std::uint32_t>(AlignUp(sectionSize, 0x1000))); // image size
    Put32(out, opt + 60, kHeaders);
    Put16(out, opt + 68, 2);                // GUI subsystem
    // Stack reserve and commit, then heap reserve and commit.
    Put32(out, opt + 72, 0x100000);
    Put32(out, opt + 76, 0x1000);
    Put32(out, opt + 80, 0x100000);
    Put32(out, opt + 84, 0x1000);
    Put32(out, opt + 92, 16);               // data directories
    // Directory 2, the resource table, covers the whole section, at the spot Parse reads as
    // dirCountAt + 4 + 16.
    Put32(out, opt + 96 + 2 * 8, kSectionRva);
    Put32(out, opt + 96 + 2 * 8 + 4, static_cast<std::uint32_t>(sectionSize));
    const std::size_t sh = opt + 0xE0;
    std::memcpy(out.data() + sh, ".rsrc", 5);
    Put32(out, sh + 8, static_cast<std::uint32_t>(sectionSize));
    Put32(out, sh + 12, kSectionRva);
    Put32(out, sh + 16, static_cast<std::uint32_t>(rawSize));
    Put32(out, sh + 20, kHeaders);
    Put32(out, sh + 36, 0x40000040u);       // initialized data, readable
    // sec is padded so the file ends on the raw size the header declares.
    sec.resize(rawSize, 0);
    out.insert(out.end(), sec.begin(), sec.end());
    return out;
}

} // namespace lc
