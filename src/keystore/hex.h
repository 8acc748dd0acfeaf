#pragma once

#include <cstdint>
#include <vector>

#include "text/hex.h"

namespace tessellarium::keystore {

using Bytes = std::vector<std::uint8_t>;

using tessellarium::hex_decode;
using tessellarium::hex_lower;
using tessellarium::is_lower_hex;

}  // namespace tessellarium::keystore
