/*
 * Spans the bytes between two extern symbols and hands that span to the table parser, which
 * returns a table or sets the error.
 */
#include "context/embedded_assets.h"

extern "C" {
extern const std::uint8_t tessellarium_assets_begin[];
extern const std::uint8_t tessellarium_assets_end[];
}

namespace tessellarium::context {

std::span<const std::uint8_t> embedded_asset_bytes() {
    return {tessellarium_assets_begin, tessellarium_assets_end};
}

std::optional<AssetTable> embedded_asset_table(std::string* error) {
    return AssetTable::parse(embedded_asset_bytes(), error);
}

}  // namespace tessellarium::context
