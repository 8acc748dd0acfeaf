/*
 * Packs the front end's files and script hashes into one byte table, reads that table back, and
 * answers requests from it. encode_asset_bundle and AssetTable::parse share one layout and must
 * change together. A parsed table holds views into the packed bytes, and files stay
 * Brotli-compressed until AssetServer::respond needs them. For an HTML page, respond swaps the
 * nonce placeholders for fresh values and then builds a policy that names exactly those nonces
 * along with the table's hashes.
 */
#include "context/asset_table.h"

#include <algorithm>
#include <array>
#include <cstring>

#include <brotli/decode.h>
#include <sodium.h>

#include "text/percent.h"

namespace tessellarium::context {

namespace {

constexpr std::string_view kMagic = "TSLASSET";
constexpr std::uint32_t kFormatVersion = 1;

// Writes integers with the lowest byte first whatever the machine's own order, so the table reads
// the same everywhere: the 32-bit value 258 becomes the bytes 2, 1, 0, 0.
class Writer {
public:
    void u32(std::uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8) {
            bytes.push_back(static_cast<std::uint8_t>(value >> shift));
        }
    }
    void u64(std::uint64_t value) {
        for (int shift = 0; shift < 64; shift += 8) {
            bytes.push_back(static_cast<std::uint8_t>(value >> shift));
        }
    }
    void raw(std::span<const std::uint8_t> data) {
        bytes.insert(bytes.end(), data.begin(), data.end());
    }
    // Text is a 32-bit length followed by the bytes, without a terminator.
    void text(std::string_view value) {
        u32(static_cast<std::uint32_t>(value.size()));
        raw({reinterpret_cast<const std::uint8_t*>(value.data()), value.size()});
    }

    std::vector<std::uint8_t> bytes;
};

// Reads what Writer wrote. Each read checks the remaining length first and returns false if the
// data is too short. Spans and strings handed out point into the data, which must outlive them.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> data) : data_(data) {}

    bool u32(std::uint32_t& value) {
        if (!has(4)) {
            return false;
        }
        value = 0;
        // Goes from the last byte to the first, since the highest byte is stored last and has to
        // be shifted furthest.
        for (int index = 3; index >= 0; --index) {
            value = (value << 8) | data_[offset_ + index];
        }
        offset_ += 4;
        return true;
    }
    bool u64(std::uint64_t& value) {
        if (!has(8)) {
            return false;
        }
        value = 0;
        for (int index = 7; index >= 0; --index) {
            value = (value << 8) | data_[offset_ + index];
        }
        offset_ += 8;
        return true;
    }
    bool bytes(std::size_t length, std::span<const std::uint8_t>& out) {
        if (!has(length)) {
            return false;
        }
        out = data_.subspan(offset_, length);
        offset_ += length;
        return true;
    }
    bool text(std::string_view& out) {
        std::uint32_t length = 0;
        std::span<const std::uint8_t> raw;
        // If the length is read but the bytes are missing, the offset has already moved past the
        // length. A caller should give up after a failure, as parse does, and not try another
        // read.
        if (!u32(length) || !bytes(length, raw)) {
            return false;
        }
        out = {reinterpret_cast<const char*>(raw.data()), raw.size()};
        return true;
    }
    bool at_end() const { return offset_ == data_.size(); }

private:
    // Compares by subtraction because offset_ never passes the size, so this cannot wrap, whereas
    // offset_ + length could for a huge length.
    bool has(std::size_t length) const { return data_.size() - offset_ >= length; }

    std::span<const std::uint8_t> data_;
    std::size_t offset_ = 0;
};

}  // namespace

// Layout: magic, format version, files, shared script hashes, then hashes by page, with a count
// before each list. A change to this order or to a field needs the same change in parse and a new
// kFormatVersion, so that older tables are refused and not misread.
std::vector<std::uint8_t> encode_asset_bundle(const AssetBundle& bundle) {
    Writer writer;
    writer.raw({reinterpret_cast<const std::uint8_t*>(kMagic.data()), kMagic.size()});
    writer.u32(kFormatVersion);
    writer.u32(static_cast<std::uint32_t>(bundle.files.size()));
    for (const auto& file : bundle.files) {
        writer.text(file.key);
        writer.u64(file.size);
        writer.u32(static_cast<std::uint32_t>(file.compressed.size()));
        writer.raw(file.compressed);
    }
    writer.u32(static_cast<std::uint32_t>(bundle.script_hashes.size()));
    for (const auto& hash : bundle.script_hashes) {
        writer.text(hash);
    }
    writer.u32(static_cast<std::uint32_t>(bundle.page_hashes.size()));
    for (const auto& [key, hashes] : bundle.page_hashes) {
        writer.text(key);
        writer.u32(static_cast<std::uint32_t>(hashes.size()));
        for (const auto& hash : hashes) {
            writer.text(hash);
        }
    }
    // A member of a local is not moved on return by itself, so without std::move the whole table
    // would be copied.
    return std::move(writer.bytes);
}

// Returns nothing on the first inconsistency and puts the reason in error if that is not null. The
// table keeps views into packed, so the caller must keep those bytes alive and unchanged for as
// long as the table or a copy of it is used.
std::optional<AssetTable> AssetTable::parse(std::span<const std::uint8_t> packed,
                                            std::string* error) {
    auto fail = [&](std::string_view why) -> std::optional<AssetTable> {
        if (error) {
            *error = std::string(why);
        }
        return std::nullopt;
    };
    Reader reader(packed);
    std::span<const std::uint8_t> magic;
    std::uint32_t version = 0;
    // The length is checked before the comparison, so input shorter than the magic is never read
    // past its end.
    if (!reader.bytes(kMagic.size(), magic) ||
        std::memcmp(magic.data(), kMagic.data(), kMagic.size()) != 0) {
        return fail("not an asset table");
    }
    if (!reader.u32(version) || version != kFormatVersion) {
        return fail("unknown asset table version");
    }
    AssetTable table;
    std::uint32_t file_count = 0;
    if (!reader.u32(file_count)) {
        return fail("asset table is cut short");
    }
    // The count comes from the data and is not used to reserve memory. A count that is too large
    // simply runs into a failed read.
    for (std::uint32_t index = 0; index < file_count; ++index) {
        AssetFile file;
        std::uint32_t compressed_size = 0;
        if (!reader.text(file.key) || !reader.u64(file.size) || !reader.u32(compressed_size) ||
            !reader.bytes(compressed_size, file.compressed)) {
            return fail("asset table is cut short");
        }
        // resolve looks up keys with a leading slash, so a key without one could never be found.
        if (!file.key.starts_with('/')) {
            return fail("asset key does not begin with /");
        }
        // The index stores the position the file is about to take in files_, so this must come
        // before the push_back. emplace leaves an existing key alone and reports it, which is how
        // duplicates are caught.
        if (!table.index_.emplace(file.key, table.files_.size()).second) {
            return fail("asset key appears twice");
        }
        table.files_.push_back(file);
    }
    std::uint32_t hash_count = 0;
    if (!reader.u32(hash_count)) {
        return fail("asset table is cut short");
    }
    for (std::uint32_t index = 0; index < hash_count; ++index) {
        std::string_view hash;
        if (!reader.text(hash)) {
            return fail("asset table is cut short");
        }
        table.script_hashes_.push_back(hash);
    }
    std::uint32_t page_count = 0;
    if (!reader.u32(page_count)) {
        return fail("asset table is cut short");
    }
    for (std::uint32_t index = 0; index < page_count; ++index) {
        std::string_view key;
        std::uint32_t count = 0;
        if (!reader.text(key) || !reader.u32(count)) {
            return fail("asset table is cut short");
        }
        // Creates the list on first use, so a page with a count of 0 gets an empty one. A key that
        // appears again adds to the same list.
        auto& hashes = table.page_hashes_[key];
        for (std::uint32_t hash_index = 0; hash_index < count; ++hash_index) {
            std::string_view hash;
            if (!reader.text(hash)) {
                return fail("asset table is cut short");
            }
            hashes.push_back(hash);
        }
    }
    // Leftover bytes mean that the counts and the data disagree, so the table is refused even
    // though each read succeeded.
    if (!reader.at_end()) {
        return fail("asset table has trailing bytes");
    }
    return table;
}

// The pointer refers to an element of files_, so it is good only while this table lives and is not
// changed.
const AssetFile* AssetTable::find(std::string_view key) const {
    auto found = index_.find(key);
    return found == index_.end() ? nullptr : &files_[found->second];
}

// Tries the exact key, then a page, then a folder, then the application page. For "/note" that is
// "/note", "/note.html", "/note/index.html" and "/index.html". The result is null only if the
// table has no "/index.html" either, so an unknown path normally yields the application page and
// not a 404.
const AssetFile* AssetTable::resolve(std::string_view request_path) const {
    std::string path = asset_request_path(request_path);
    std::string key = "/" + path;
    if (const auto* file = find(key)) {
        return file;
    }
    if (const auto* file = find(key + ".html")) {
        return file;
    }
    if (const auto* file = find(key + "/index.html")) {
        return file;
    }
    return find("/index.html");
}

std::optional<std::vector<std::uint8_t>> AssetTable::decompress(const AssetFile& file) {
    std::vector<std::uint8_t> output(file.size);
    // Passed in as the room available and set by the decoder to the number of bytes written. A
    // shorter result still counts as success for Brotli, so it is compared with the recorded size
    // as well.
    std::size_t decoded_size = output.size();
    if (BrotliDecoderDecompress(file.compressed.size(), file.compressed.data(), &decoded_size,
                                output.data()) != BROTLI_DECODER_RESULT_SUCCESS ||
        decoded_size != file.size) {
        return std::nullopt;
    }
    return output;
}

const std::vector<std::string_view>& AssetTable::page_hashes(std::string_view html_key) const {
    // Lives for the whole program, so that a page without hashes can be answered by reference too.
    static const std::vector<std::string_view> none;
    auto found = page_hashes_.find(html_key);
    return found == page_hashes_.end() ? none : found->second;
}

// Gives a path without a leading slash and never an empty one. Decoding comes first, so escaped
// slashes are trimmed like plain ones. Leading slashes all go but only one at the end: "//a/b/"
// becomes "a/b", and "/" becomes "index.html".
std::string asset_request_path(std::string_view url_path) {
    auto unescaped = percent_decode(url_path);
    // A path that does not decode names no file: the application page, as for any missing one.
    if (!unescaped) {
        return "index.html";
    }
    std::string decoded = std::move(*unescaped);
    while (decoded.starts_with('/')) {
        decoded.erase(0, 1);
    }
    if (decoded.ends_with('/')) {
        decoded.pop_back();
    }
    return decoded.empty() ? std::string("index.html") : decoded;
}

// The extension decides first, because scripts, styles and markup are text without a signature.
// Only then are the first bytes of the content compared with known signatures. The content must
// already be decompressed.
std::string asset_content_type(std::string_view key, std::span<const std::uint8_t> content) {
    struct ByExtension {
        std::string_view extension;
        std::string_view type;
    };
    static constexpr ByExtension by_extension[] = {
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".html", "text/html"},
        {".css", "text/css"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".ico", "image/vnd.microsoft.icon"},
    };
    auto slash = key.rfind('/');
    std::string_view name = slash == std::string_view::npos ? key : key.substr(slash + 1);
    for (const auto& entry : by_extension) {
        // The name must be longer than the extension, so a file called just ".js" is not taken for
        // a script.
        if (name.size() > entry.extension.size() && name.ends_with(entry.extension)) {
            return std::string(entry.type);
        }
    }
    struct ByMagic {
        std::size_t offset;
        std::string_view magic;
        std::string_view type;
    };
    // The offset is where the signature starts: WebP has "RIFF" and a 4-byte length before its
    // "WEBP" at 8. The WebAssembly entry gives its length explicitly because its first byte is
    // zero and would otherwise end the string.
    static constexpr ByMagic by_magic[] = {
        {0, "\x89PNG\r\n\x1a\n", "image/png"},
        {0, "\xFF\xD8\xFF", "image/jpeg"},
        {0, "GIF87a", "image/gif"},
        {0, "GIF89a", "image/gif"},
        {8, "WEBP", "image/webp"},
        {4, "ftypavif", "image/avif"},
        {0, "wOF2", "font/woff2"},
        {0, "wOFF", "font/woff"},
        {0, std::string_view("\0asm", 4), "application/wasm"},
        {0, "%PDF-", "application/pdf"},
        {0, "PK\x03\x04", "application/zip"},
    };
    for (const auto& entry : by_magic) {
        // The size test keeps the comparison inside the content. For WebP it requires 8 + 4 = 12
        // bytes, which also covers the "RIFF" check below.
        if (content.size() >= entry.offset + entry.magic.size() &&
            std::memcmp(content.data() + entry.offset, entry.magic.data(), entry.magic.size()) ==
                0) {
            // RIFF is the container of WebP; check it too so a stray "WEBP" is not enough.
            if (entry.type == "image/webp" && std::memcmp(content.data(), "RIFF", 4) != 0) {
                continue;
            }
            return std::string(entry.type);
        }
    }
    return "application/octet-stream";
}

std::string fresh_nonce() {
    // sodium_init is idempotent and thread-safe; it seeds the generator once.
    static const bool sodium_ready = sodium_init() >= 0;
    (void)sodium_ready;
    std::array<unsigned char, 16> random{};
    randombytes_buf(random.data(), random.size());
    // 16 bytes encode to 24 characters plus a terminating NUL, so 32 leaves room. The returned
    // string ends at that NUL.
    std::array<char, 32> text{};
    sodium_bin2base64(text.data(), text.size(), random.data(), random.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    return text.data();
}

// Keeps pointers, not copies, so the table and the policy must outlive the server.
AssetServer::AssetServer(const AssetTable& table, const ContentSecurityPolicy& policy)
    : table_(&table), policy_(&policy) {}

std::string AssetServer::page_policy(std::string_view html_key,
                                     const std::vector<std::string>& script_nonces,
                                     const std::vector<std::string>& style_nonces) const {
    // Works on a copy, so the nonces of one response never reach the shared policy or another
    // response.
    ContentSecurityPolicy policy = *policy_;
    // Skips a source that is already listed, so adding 'self' or a hash found in both lists does
    // not repeat it.
    auto add = [](CspDirective& directive, const std::string& source) {
        if (std::find(directive.sources.begin(), directive.sources.end(), source) ==
            directive.sources.end()) {
            directive.sources.push_back(source);
        }
    };
    // Finds the directive by name or appends an empty one, and returns a reference so that sources
    // can be added in place.
    auto directive = [&](std::string_view name) -> CspDirective& {
        for (auto& entry : policy) {
            if (entry.name == name) {
                return entry;
            }
        }
        return policy.emplace_back(CspDirective{std::string(name), {}});
    };
    auto& script = directive("script-src");
    add(script, "'self'");
    for (const auto& nonce : script_nonces) {
        add(script, "'nonce-" + nonce + "'");
    }
    for (auto hash : table_->script_hashes()) {
        add(script, std::string(hash));
    }
    for (auto hash : table_->page_hashes(html_key)) {
        add(script, std::string(hash));
    }
    // A browser ignores 'unsafe-inline' in a directive that also holds a nonce. Leaving style-src
    // alone for a page without style placeholders therefore keeps its inline styles working.
    if (!style_nonces.empty()) {
        // This lookup may append to the policy, so it comes after the last use of the script
        // reference, which growth could leave dangling.
        auto& style = directive("style-src");
        for (const auto& nonce : style_nonces) {
            add(style, "'nonce-" + nonce + "'");
        }
    }
    return format_content_security_policy(policy);
}

namespace {

// Replaces every occurrence of the placeholder with its own fresh nonce and collects them.
void replace_placeholders(std::vector<std::uint8_t>& body, std::string_view placeholder,
                          std::vector<std::string>& nonces) {
    // A view of the body itself, so the body may be overwritten only after the last piece has been
    // copied out.
    std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
    if (text.find(placeholder) == std::string_view::npos) {
        return;
    }
    std::string output;
    output.reserve(body.size());
    std::size_t start = 0;
    // Copies the text before each match, adds a nonce and continues after the placeholder: with P
    // as the placeholder, "xPyPz" becomes x, first nonce, y, second nonce, z. The placeholder must
    // not be empty, or start would never advance.
    for (auto found = text.find(placeholder); found != std::string_view::npos;
         found = text.find(placeholder, start)) {
        output.append(text.substr(start, found - start));
        nonces.push_back(fresh_nonce());
        output += nonces.back();
        start = found + placeholder.size();
    }
    output.append(text.substr(start));
    body.assign(output.begin(), output.end());
}

AssetResponse plain_response(int status, std::string_view text) {
    AssetResponse response;
    response.status = status;
    response.content_type = "text/plain; charset=utf-8";
    response.body.assign(text.begin(), text.end());
    return response;
}

}  // namespace

// Answers 404 if nothing resolves and 500 if the file does not decompress to its recorded size.
// Otherwise the status keeps its default.
AssetResponse AssetServer::respond(std::string_view url_path) const {
    const AssetFile* file = table_->resolve(url_path);
    if (!file) {
        return plain_response(404, "not found");
    }
    auto body = AssetTable::decompress(*file);
    if (!body) {
        return plain_response(500, "damaged asset");
    }
    AssetResponse response;
    response.content_type = asset_content_type(file->key, *body);
    if (response.content_type == "text/html") {
        std::vector<std::string> script_nonces;
        std::vector<std::string> style_nonces;
        // Both replacements must come before page_policy, which lists the nonces they collect. A
        // nonce in the page but not in the header would get its script blocked.
        replace_placeholders(*body, kScriptNoncePlaceholder, script_nonces);
        replace_placeholders(*body, kStyleNoncePlaceholder, style_nonces);
        // Uses the key of the file found, not the requested path: after a fallback to
        // "/index.html" the hashes must be those of that page.
        response.headers.emplace_back("Content-Security-Policy",
                                      page_policy(file->key, script_nonces, style_nonces));
    }
    response.body = std::move(*body);
    return response;
}

}  // namespace tessellarium::context
