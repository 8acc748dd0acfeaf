#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "context/app_config.h"

namespace tessellarium::context {

// Placeholders that the packer writes into the nonce attribute of inline tags; each one is
// replaced by a fresh nonce in every response.
inline constexpr std::string_view kScriptNoncePlaceholder = "__TESSELLARIUM_SCRIPT_NONCE__";
inline constexpr std::string_view kStyleNoncePlaceholder = "__TESSELLARIUM_STYLE_NONCE__";

// What the packer produces, before it becomes bytes.
struct AssetBundle {
    struct File {
        std::string key;  // "/" + path below the front end's build output
        std::uint64_t size = 0;
        std::vector<std::uint8_t> compressed;  // Brotli
    };
    std::vector<File> files;
    std::vector<std::string> script_hashes;                       // "'sha256-...'", ascending
    std::map<std::string, std::vector<std::string>> page_hashes;  // HTML key -> inline hashes
};

std::vector<std::uint8_t> encode_asset_bundle(const AssetBundle& bundle);

struct AssetFile {
    std::string_view key;
    std::uint64_t size = 0;
    std::span<const std::uint8_t> compressed;
};

// The front end packed into the executable. Views into the packed bytes, which must outlive
// the table (the embedded table lives as long as the program).
class AssetTable {
public:
    AssetTable() = default;

    // Reads a packed table; a malformed one yields nothing and an explanation in `error`.
    static std::optional<AssetTable> parse(std::span<const std::uint8_t> packed,
                                           std::string* error = nullptr);

    const AssetFile* find(std::string_view key) const;
    // The file for a request path: the path itself, then with ".html", then "/index.html" below
    // it, then "/index.html" itself.
    const AssetFile* resolve(std::string_view request_path) const;
    // A fresh decompressed copy; nothing when the bytes do not decompress to the packed size.
    static std::optional<std::vector<std::uint8_t>> decompress(const AssetFile& file);

    const std::vector<AssetFile>& files() const { return files_; }
    const std::vector<std::string_view>& script_hashes() const { return script_hashes_; }
    const std::vector<std::string_view>& page_hashes(std::string_view html_key) const;

private:
    std::vector<AssetFile> files_;
    std::unordered_map<std::string_view, std::size_t> index_;
    std::vector<std::string_view> script_hashes_;
    std::map<std::string_view, std::vector<std::string_view>, std::less<>> page_hashes_;
};

// The decoded request path: percent-decoded, without a leading or trailing "/"; the empty path
// becomes "index.html".
std::string asset_request_path(std::string_view url_path);

// By extension, then by the file's leading bytes, else "application/octet-stream".
std::string asset_content_type(std::string_view key, std::span<const std::uint8_t> content);

struct AssetResponse {
    int status = 200;
    std::string content_type;
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<std::uint8_t> body;
};

// Serves the embedded front end: decompresses on every request and, for HTML, swaps each nonce
// placeholder for a fresh nonce and sends the page's Content-Security-Policy.
class AssetServer {
public:
    // Both must outlive the server.
    AssetServer(const AssetTable& table, const ContentSecurityPolicy& policy);

    AssetResponse respond(std::string_view url_path) const;

    // The policy of an HTML page with these nonces.
    std::string page_policy(std::string_view html_key,
                            const std::vector<std::string>& script_nonces,
                            const std::vector<std::string>& style_nonces) const;

private:
    const AssetTable* table_;
    const ContentSecurityPolicy* policy_;
};

// 16 random bytes in standard Base64.
std::string fresh_nonce();

}  // namespace tessellarium::context
