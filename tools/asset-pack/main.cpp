// asset-pack SITE TABLE SOURCE SYMBOL
//
// Packs the front end's build output in SITE into the table file TABLE and writes SOURCE, the C
// file that embeds TABLE into the executable under SYMBOL_begin and SYMBOL_end.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <sodium.h>

#include "tools/asset-pack/pack.h"

namespace {

// Written beside the target and moved over it, so a failed run leaves the old file whole.
bool write_whole(const std::filesystem::path& target, std::string_view bytes) {
    auto partial = target;
    partial += ".partial";
    {
        std::ofstream stream(partial, std::ios::binary | std::ios::trunc);
        stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        stream.flush();
        if (!stream) {
            return false;
        }
    }
    std::error_code error;
    std::filesystem::rename(partial, target, error);
    return !error;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: asset-pack SITE TABLE SOURCE SYMBOL\n");
        return 2;
    }
    if (sodium_init() < 0) {
        std::fprintf(stderr, "asset-pack: libsodium did not start\n");
        return 1;
    }
    std::filesystem::path site = argv[1];
    std::filesystem::path table = std::filesystem::absolute(argv[2]);
    std::filesystem::path source = argv[3];
    std::string symbol = argv[4];
    if (!std::filesystem::exists(site / "index.html")) {
        std::fprintf(stderr, "asset-pack: %s has no index.html\n", site.c_str());
        return 1;
    }
    std::string error;
    auto bundle = tessellarium::asset_pack::pack_site(site, {}, &error);
    if (!bundle) {
        std::fprintf(stderr, "asset-pack: %s\n", error.c_str());
        return 1;
    }
    auto bytes = tessellarium::context::encode_asset_bundle(*bundle);
    std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!write_whole(table, view)) {
        std::fprintf(stderr, "asset-pack: cannot write %s\n", table.c_str());
        return 1;
    }
    auto wrapper = tessellarium::asset_pack::embedding_source(
        symbol, table, tessellarium::asset_pack::sha256_hex(view));
    if (!write_whole(source, wrapper)) {
        std::fprintf(stderr, "asset-pack: cannot write %s\n", source.c_str());
        return 1;
    }
    std::printf("asset-pack: %zu files, %zu bytes packed from %s\n", bundle->files.size(),
                bytes.size(), site.c_str());
    return 0;
}
