// libFuzzer target: the module reader and the pack reader on any bytes.
// The first byte picks the input's form: odd, a whole module; even, the
// header, a string resource and a window resource (each after a 16-bit
// length) put into a well-formed module, so the fuzzer reaches the pack
// format without first having to make a module.
#include "common/LcPack.h"
#include "common/LcPackWriter.h"

#include <cstdint>
#include <vector>

namespace {

std::vector<std::uint8_t> Piece(const std::uint8_t*& p, const std::uint8_t* end) {
    if (end - p < 2) return {};
    const std::size_t len = p[0] | (p[1] << 8);
    p += 2;
    const std::size_t n = std::min<std::size_t>(len, static_cast<std::size_t>(end - p));
    std::vector<std::uint8_t> out(p, p + n);
    p += n;
    return out;
}

std::int32_t Listing(std::int32_t, void* context) {
    auto* count = static_cast<int*>(context);
    return ++*count < 1000 ? 1 : 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint8_t mode = data[0];
    const std::int32_t lcids[] = {1046, 1033, 1034, 0, 1049, -1, 65001, 7};
    const std::int32_t lcid = lcids[data[1] % 8];
    std::shared_ptr<const lc::PeModule> module;
    if (mode & 1) {
        module = lc::PeModule::FromBytes(std::vector<std::uint8_t>(data + 2, data + size));
    } else {
        const std::uint8_t* p = data + 2;
        const std::uint8_t* end = data + size;
        std::vector<lc::PeResource> resources;
        resources.push_back({(mode & 2) ? "LCHEADE2" : "LCHEADER", Piece(p, end)});
        resources.push_back({"65001", Piece(p, end)});
        resources.push_back({"TFRMPRINCIPAL", Piece(p, end)});
        module = lc::PeModule::FromBytes(lc::WriteResourceModule(resources));
    }
    lc::TLcf pack;
    int listed = 0;
    if (pack.OpenModule(module, lcid, Listing, &listed) == -1) return 0;
    volatile qsizetype sink = pack.TranslateResString(65001, QStringLiteral("Ação própria")).size();
    sink = pack.TranslateResString(65002, QString()).size();
    for (std::int32_t position = 0; position < 4; ++position) {
        std::vector<lc::TProp> records;
        pack.LoadClassRecords("TFRMPRINCIPAL", position, records);
        for (const lc::TProp& r : records) {
            sink = r.Text().size();
            qsizetype pos = 1;
            do
                sink = lc::NextToken(r.FPropPath, '.', pos).size();
            while (pos != 0);
        }
    }
    (void)sink;
    return 0;
}
