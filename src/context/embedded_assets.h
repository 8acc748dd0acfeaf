#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "context/asset_table.h"

namespace tessellarium::context {

// The packed front end built into the executable.
std::span<const std::uint8_t> embedded_asset_bytes();

// The table over those bytes; nothing (and the reason in `error`) when they do not read as one.
std::optional<AssetTable> embedded_asset_table(std::string* error = nullptr);

}  // namespace tessellarium::context
