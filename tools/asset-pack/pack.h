#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "context/asset_table.h"

namespace tessellarium::asset_pack {

using context::AssetBundle;
using context::kScriptNoncePlaceholder;
using context::kStyleNoncePlaceholder;

// "'sha256-" + Base64 of the SHA-256 of the text with every CRLF read as LF + "'".
std::string script_hash(std::string_view text);

struct MarkedPage {
    std::string html;
    std::vector<std::string> inline_scripts;  // the text of each inline script, in page order
};

// Gives every inline script and style element a nonce attribute holding its placeholder, unless
// it has a nonce already. Comments are skipped, and so is the text inside script and style
// elements, so a "<style" written in a script is left alone.
MarkedPage mark_inline_elements(std::string_view html);

struct PackOptions {
    int quality = 11;  // Brotli quality, 0..11
    unsigned threads = 4;
};

// Packs every file below `site` (names with a leading "." or "_" too). Nothing, with the reason
// in `error`, when a file cannot be read or compressed.
std::optional<AssetBundle> pack_site(const std::filesystem::path& site, const PackOptions& options,
                                     std::string* error);

// The C source that places the packed file in read-only data under `symbol`_begin/_end; it
// carries the digest of the file so that a compiler cache notices new contents.
std::string embedding_source(std::string_view symbol, const std::filesystem::path& table_file,
                             std::string_view sha256_hex);

std::string sha256_hex(std::string_view bytes);

}  // namespace tessellarium::asset_pack
