/*
 * Packs a built site into an asset bundle and writes the C source that embeds the encoded table.
 * pack_site lists and sorts the files, then worker threads read, hash and compress them. HTML
 * pages first pass through mark_inline_elements, which puts nonce placeholders on inline scripts
 * and styles and returns the script texts for hashing. Each worker stores its results under the
 * file's index, so the collecting step after the join runs in sorted order however the threads
 * were scheduled. The libsodium and Brotli calls do the hashing and compression.
 */
#include "tools/asset-pack/pack.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include <brotli/encode.h>
#include <sodium.h>

namespace tessellarium::asset_pack {

namespace {

// Returns the 32 raw digest bytes, not text. They may include zero bytes, so callers must pass the
// size along and not treat the result as a C string.
std::string sha256(std::string_view bytes) {
    std::string digest(crypto_hash_sha256_BYTES, '\0');
    crypto_hash_sha256(reinterpret_cast<unsigned char*>(digest.data()),
                       reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return digest;
}

// Works byte by byte and keeps the length, so an offset found in the result is valid in the
// original text. The cast to unsigned char is needed because tolower is undefined for negative
// values, which bytes above 127 can be.
std::string lowercase(std::string_view text) {
    std::string lower(text);
    for (char& character : lower) {
        character = static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
    }
    return lower;
}

// The whitespace HTML knows inside tags. Unlike std::isspace it leaves out the vertical tab and
// does not depend on the locale.
bool is_space(char character) {
    return character == ' ' || character == '\t' || character == '\n' || character == '\r' ||
           character == '\f';
}

// Case-insensitive search for an ASCII needle.
std::size_t find_ignoring_case(std::string_view haystack, std::string_view needle,
                               std::size_t from) {
    // Only the haystack is lowered, so the needle must be lowercase already. The min keeps substr
    // from throwing when from lies past the end. The match is relative to from: with from 10 and a
    // match at 5, the result is 15.
    auto lower = lowercase(haystack.substr(std::min(from, haystack.size())));
    auto found = lower.find(needle);
    return found == std::string::npos ? std::string_view::npos : from + found;
}

// What mark_inline_elements needs from a tag: where to insert an attribute, where the content
// starts, and which attributes are there. Values are not kept.
struct StartTag {
    std::size_t name_end = 0;             // offset just after the tag name
    std::size_t end = 0;                  // offset just after '>'
    std::vector<std::string> attributes;  // lowercase names
};

// Reads the start tag that begins at `open` ('<'). Quoted attribute values may hold '>'.
std::optional<StartTag> read_start_tag(std::string_view html, std::size_t open,
                                       std::size_t name_length) {
    StartTag tag;
    // The caller has already matched the name. For <script src=a> at offset 0 with a name length
    // of 6, name_end is 7 and end becomes 14.
    std::size_t cursor = open + 1 + name_length;
    tag.name_end = cursor;
    while (cursor < html.size()) {
        // A slash between attributes is skipped like a space, so a self-closing form reads as a
        // plain start tag.
        while (cursor < html.size() && (is_space(html[cursor]) || html[cursor] == '/')) {
            ++cursor;
        }
        if (cursor >= html.size()) {
            return std::nullopt;
        }
        if (html[cursor] == '>') {
            tag.end = cursor + 1;
            return tag;
        }
        std::size_t name_start = cursor;
        // The name may be empty when the text has a stray equals sign here. That sign is consumed
        // below, so the outer loop still moves forward on each pass.
        while (cursor < html.size() && !is_space(html[cursor]) && html[cursor] != '=' &&
               html[cursor] != '>' && html[cursor] != '/') {
            ++cursor;
        }
        tag.attributes.push_back(lowercase(html.substr(name_start, cursor - name_start)));
        while (cursor < html.size() && is_space(html[cursor])) {
            ++cursor;
        }
        if (cursor < html.size() && html[cursor] == '=') {
            ++cursor;
            while (cursor < html.size() && is_space(html[cursor])) {
                ++cursor;
            }
            if (cursor < html.size() && (html[cursor] == '"' || html[cursor] == '\'')) {
                char quote = html[cursor];
                // A quote that is never closed makes the whole tag unreadable, and the caller then
                // stops marking.
                auto close = html.find(quote, cursor + 1);
                if (close == std::string_view::npos) {
                    return std::nullopt;
                }
                cursor = close + 1;
            } else {
                // A slash does not end an unquoted value, so src=/app.js is read as one value.
                while (cursor < html.size() && !is_space(html[cursor]) && html[cursor] != '>') {
                    ++cursor;
                }
            }
        }
    }
    return std::nullopt;
}

// Drops a carriage return only when a line feed follows: a, CR, LF, b becomes a, LF, b, while a
// lone carriage return stays.
std::string lf_text(std::string_view text) {
    std::string normal;
    normal.reserve(text.size());
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (text[index] == '\r' && index + 1 < text.size() && text[index + 1] == '\n') {
            continue;
        }
        normal += text[index];
    }
    return normal;
}

}  // namespace

std::string sha256_hex(std::string_view bytes) {
    auto digest = sha256(bytes);
    // sodium_bin2hex also writes a terminating zero, so the buffer has 65 characters for 64 hex
    // digits, and pop_back removes the extra one.
    std::string hex(digest.size() * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), reinterpret_cast<const unsigned char*>(digest.data()),
                   digest.size());
    hex.pop_back();
    return hex;
}

// Gives the quoted form a Content-Security-Policy source list expects. Line ends are normalized
// first because an HTML parser turns CRLF into LF before the browser hashes an inline script;
// without that, a page with CRLF line ends would not match.
std::string script_hash(std::string_view text) {
    auto digest = sha256(lf_text(text));
    // The length macro counts the terminating zero, so the array can be read as a C string.
    char encoded[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES,
                                           sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(encoded, sizeof encoded,
                      reinterpret_cast<const unsigned char*>(digest.data()), digest.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    return "'sha256-" + std::string(encoded) + "'";
}

// Walks the page once and builds the output from slices of the input, so everything but the
// inserted attributes stays byte for byte the same. Malformed markup does not fail: the part that
// cannot be read is copied as it is.
MarkedPage mark_inline_elements(std::string_view html) {
    MarkedPage page;
    std::size_t cursor = 0;
    // Input before this offset is already in page.html. It advances only when a nonce is inserted,
    // and the last append copies what remains.
    std::size_t copied = 0;
    while (cursor < html.size()) {
        auto open = html.find('<', cursor);
        if (open == std::string_view::npos) {
            break;
        }
        // Comments are jumped over whole, so a script tag written inside one is neither marked nor
        // hashed. An unclosed comment runs to the end of the page.
        if (html.substr(open).starts_with("<!--")) {
            auto close = html.find("-->", open + 4);
            cursor = close == std::string_view::npos ? html.size() : close + 3;
            continue;
        }
        std::string_view name;
        for (std::string_view candidate : {"script", "style"}) {
            // The character after the name has to end it, so <scripts> or <styled> does not match.
            auto after = open + 1 + candidate.size();
            if (after < html.size() &&
                lowercase(html.substr(open + 1, candidate.size())) == candidate &&
                (is_space(html[after]) || html[after] == '>' || html[after] == '/')) {
                name = candidate;
            }
        }
        if (name.empty()) {
            cursor = open + 1;
            continue;
        }
        auto tag = read_start_tag(html, open, name.size());
        if (!tag) {
            break;
        }
        auto has = [&](std::string_view attribute) {
            return std::find(tag->attributes.begin(), tag->attributes.end(), attribute) !=
                   tag->attributes.end();
        };
        bool is_script = name == "script";
        // Only a script can be external; a style element is inline whatever its attributes are.
        bool inline_element = !(is_script && has("src"));
        // An element that brings its own nonce keeps it and gets no second one, but an inline
        // script is still collected for hashing below.
        if (inline_element && !has("nonce")) {
            // Copies up to just after the tag name, so <style media=print> gets its nonce between
            // the name and media.
            page.html.append(html.substr(copied, tag->name_end - copied));
            page.html += " nonce=\"";
            page.html += is_script ? kScriptNoncePlaceholder : kStyleNoncePlaceholder;
            page.html += '"';
            copied = tag->name_end;
        }
        // Without the closing bracket the search also finds an end tag with a space before it. If
        // there is no end tag, the content runs to the end of the page.
        std::string closing = "</" + std::string(name);
        auto close = find_ignoring_case(html, closing, tag->end);
        std::size_t content_end = close == std::string_view::npos ? html.size() : close;
        if (is_script && inline_element) {
            page.inline_scripts.emplace_back(html.substr(tag->end, content_end - tag->end));
        }
        // Continues at the end tag, past the content, so markup inside a script's strings is not
        // taken for elements.
        cursor = content_end;
    }
    page.html.append(html.substr(copied));
    return page;
}

namespace {

std::optional<std::string> read_file(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    if (!stream) {
        return std::nullopt;
    }
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::string bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    if (stream.bad()) {
        return std::nullopt;
    }
    return bytes;
}

std::optional<std::vector<std::uint8_t>> compress(std::string_view bytes, int quality) {
    std::size_t capacity = std::max<std::size_t>(BrotliEncoderMaxCompressedSize(bytes.size()), 64);
    std::vector<std::uint8_t> output(capacity);
    // On input this is the room in output; the encoder replaces it with the number of bytes
    // written, to which the vector is then cut.
    std::size_t size = output.size();
    if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                               reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                               output.data())) {
        return std::nullopt;
    }
    output.resize(size);
    return output;
}

// The name must be longer than the suffix, and the comparison is case-sensitive, so /APP.JS does
// not count as a script.
bool ends_with_any(std::string_view name, std::initializer_list<std::string_view> suffixes) {
    for (auto suffix : suffixes) {
        if (name.size() > suffix.size() && name.ends_with(suffix)) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::optional<AssetBundle> pack_site(const std::filesystem::path& site, const PackOptions& options,
                                     std::string* error) {
    auto fail = [&](std::string why) -> std::optional<AssetBundle> {
        if (error) {
            *error = std::move(why);
        }
        return std::nullopt;
    };
    std::error_code code;
    std::vector<std::pair<std::string, std::filesystem::path>> sources;
    // With the error_code overloads nothing is thrown for a directory that cannot be read: the
    // loop ends and code is checked after it.
    for (std::filesystem::recursive_directory_iterator walk(site, code), end; !code && walk != end;
         walk.increment(code)) {
        if (walk->is_regular_file(code)) {
            auto relative = std::filesystem::relative(walk->path(), site, code);
            // Keys are paths relative to the site with forward slashes and a leading one, such as
            // /assets/app.js.
            sources.emplace_back("/" + relative.generic_string(), walk->path());
        }
    }
    if (code) {
        return fail("cannot list " + site.string() + ": " + code.message());
    }
    // Directory order is unspecified, so sorting is what makes the same site give the same file
    // order each time.
    std::sort(sources.begin(), sources.end());

    AssetBundle bundle;
    // All result vectors get their full size before the threads start. Each worker then writes
    // only the elements at its own index, which needs no lock.
    bundle.files.resize(sources.size());
    std::vector<std::optional<std::string>> hashes(sources.size());
    std::vector<std::vector<std::string>> inline_hashes(sources.size());
    std::atomic<std::size_t> next{0};
    std::mutex error_lock;
    std::string first_error;
    auto work = [&] {
        // The atomic counter hands out each index once. With three files and two workers, 0, 1 and
        // 2 are processed, and the values 3 and 4 end the two loops.
        for (std::size_t index = next++; index < sources.size(); index = next++) {
            const auto& [key, path] = sources[index];
            auto bytes = read_file(path);
            if (!bytes) {
                // The message is shared by the workers, so it is written under the lock. This
                // worker stops while the others carry on, and the pack fails after the join.
                std::lock_guard lock(error_lock);
                first_error = "cannot read " + path.string();
                return;
            }
            if (ends_with_any(key, {".js", ".mjs"})) {
                hashes[index] = script_hash(*bytes);
            }
            if (ends_with_any(key, {".html"})) {
                auto page = mark_inline_elements(*bytes);
                for (const auto& script : page.inline_scripts) {
                    inline_hashes[index].push_back(script_hash(script));
                }
                *bytes = std::move(page.html);
            }
            // Runs after the marking, so for a page both the compressed data and the recorded size
            // include the placeholders.
            auto compressed = compress(*bytes, options.quality);
            if (!compressed) {
                std::lock_guard lock(error_lock);
                first_error = "cannot compress " + path.string();
                return;
            }
            bundle.files[index] = {key, bytes->size(), std::move(*compressed)};
        }
    };
    std::vector<std::thread> workers;
    // hardware_concurrency may return 0 when the count is unknown, so at least one worker is
    // forced. Asking for 8 threads on a machine that reports 4 gives 4.
    unsigned count = std::max(1u, std::min(options.threads, std::thread::hardware_concurrency()));
    for (unsigned index = 0; index < count; ++index) {
        workers.emplace_back(work);
    }
    // Every worker must be finished before first_error and the results are read, since the code
    // below takes no lock.
    for (auto& worker : workers) {
        worker.join();
    }
    if (!first_error.empty()) {
        return fail(first_error);
    }
    for (std::size_t index = 0; index < sources.size(); ++index) {
        if (hashes[index]) {
            bundle.script_hashes.push_back(std::move(*hashes[index]));
        }
        if (ends_with_any(sources[index].first, {".html"})) {
            // A page without inline scripts still gets an entry, with an empty list.
            bundle.page_hashes[sources[index].first] = std::move(inline_hashes[index]);
        }
    }
    std::sort(bundle.script_hashes.begin(), bundle.script_hashes.end());
    return bundle;
}

// Builds a C file holding one top-level asm block. The assembler pulls the table in with incbin,
// so the path must be readable where that file is assembled.
std::string embedding_source(std::string_view symbol, const std::filesystem::path& table_file,
                             std::string_view sha256_hex) {
    std::string path;
    for (char character : table_file.string()) {
        if (character == '"' || character == '\\') {
            // The path sits in an assembler string inside a C string, so it is escaped twice. A
            // quote is written as three backslashes and a quote; the C compiler leaves one
            // backslash and the quote, and the assembler reads the quote alone.
            path += "\\\\\\";
        }
        path += character;
    }
    std::string s(symbol);
    // The table's size is the end label minus the begin label. The zero byte comes after the end
    // label and is not part of it. The last directive returns to the section that was active
    // before, so code after the block is not placed in read-only data.
    return "/* Generated by asset-pack: the packed front end in read-only data, without a C\n"
           " * array. Content digest (so that a compiler cache sees new contents): " +
           std::string(sha256_hex) +
           " */\n"
           "__asm__(\".section .rodata." +
           s +
           ",\\\"a\\\",@progbits\\n\"\n"
           "        \".balign 16\\n\"\n"
           "        \".globl " +
           s + "_begin\\n\"\n        \".hidden " + s + "_begin\\n\"\n        \".type " + s +
           "_begin, @object\\n\"\n        \"" + s + "_begin:\\n\"\n        \".incbin \\\"" + path +
           "\\\"\\n\"\n        \".globl " + s + "_end\\n\"\n        \".hidden " + s +
           "_end\\n\"\n        \"" + s + "_end:\\n\"\n        \".byte 0\\n\"\n" +
           "        \".previous\\n\");\n";
}

}  // namespace tessellarium::asset_pack
