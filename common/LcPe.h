#pragma once
// Resource-only modules in the PE format, read as data and never run: the
// frame of a language pack. The reader trusts nothing in the file: every
// offset, length and count is checked against the bytes that exist. The
// writer makes such modules for the pack compiler and the tests.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lc {

using Bytes = std::span<const std::uint8_t>;

// Little-endian reads at a checked position; nullopt when the value does
// not lie wholly inside the bytes.
std::optional<std::uint16_t> ReadU16(Bytes b, std::int64_t at);
std::optional<std::uint32_t> ReadU32(Bytes b, std::int64_t at);
std::optional<std::int32_t> ReadI32(Bytes b, std::int64_t at);
// The part [at, at + len) when it lies inside the bytes.
std::optional<Bytes> Slice(Bytes b, std::int64_t at, std::int64_t len);

inline constexpr std::uint32_t kRtRcData = 10;
// Packs are small; a larger file is not taken for one.
inline constexpr std::int64_t kMaxModuleSize = 16 * 1024 * 1024;

class PeModule {
public:
    // nullptr when the file cannot be read or is not a PE module with a
    // resource section.
    static std::shared_ptr<const PeModule> Load(const std::string& path);
    static std::shared_ptr<const PeModule> FromBytes(std::vector<std::uint8_t> bytes);

    // The data of the RT_RCDATA resource of that name (letter case is not
    // significant, as resource names are stored upper case); nullopt when
    // there is none or its data lies outside the file.
    std::optional<Bytes> FindRcData(std::string_view name) const;
    // Whether the module has an RT_RCDATA resource of that name, usable or not.
    bool HasRcData(std::string_view name) const;

private:
    struct Section {
        std::uint32_t va, virtualSize, rawOffset, rawSize;
    };
    bool Parse();
    std::optional<std::uint32_t> FindRcDataEntry(std::string_view name) const;
    std::optional<Bytes> AtRva(std::uint32_t rva, std::uint32_t size) const;
    std::optional<std::uint32_t> FindEntry(std::uint32_t dirOffset, const std::u16string* name,
                                           std::optional<std::uint32_t> id, bool wantDir) const;

    std::vector<std::uint8_t> bytes_;
    std::vector<Section> sections_;
    Bytes rsrc_; // from the resource directory's start to the end of its section's data
    std::uint32_t rsrcRva_ = 0;
};

struct PeResource {
    std::string name; // stored upper case
    std::vector<std::uint8_t> data;
    std::uint32_t type = kRtRcData;
};

// A 32-bit resource-only DLL holding the resources, named by strings.
std::vector<std::uint8_t> WriteResourceModule(const std::vector<PeResource>& resources);

} // namespace lc
