/*
 * Computes the Authorization values for storage requests. For Signature Version 4 the path, query
 * and headers are brought into one canonical text together with the hash of the body; its hash
 * goes into the string to sign, which a chain of HMACs started from the secret then signs. The
 * server rebuilds that text from what it receives, so one differing byte makes the signature fail.
 * Basic authorization is a separate path that joins and encodes the credentials.
 */
#include "own_storage/signing.h"

#include "own_storage/storage_address.h"
#include "own_storage/url.h"
#include "text/hex.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <algorithm>
#include <ctime>

namespace tessellarium::own_storage {

namespace {

std::string hmac(std::string_view key, std::string_view message) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(message.data()), message.size(), out, &length);
    return std::string(reinterpret_cast<char*>(out), length);
}

// Runs of white space become one space; white space at the ends goes.
std::string collapse_white_space(std::string_view value) {
    auto scalars = decode_utf8(value);
    std::string out;
    // A space is owed, not written, until the next visible character, so white space at the end
    // never reaches the output. The out.empty() test drops it at the start: " a  b " gives "a b".
    bool pending_space = false;
    if (!scalars) {
        // Not UTF-8: only ASCII white space can be recognised.
        for (char c : value) {
            if (c == ' ' || (c >= '\t' && c <= '\r')) {
                pending_space = !out.empty();
            } else {
                if (pending_space) {
                    out += ' ';
                }
                pending_space = false;
                out += c;
            }
        }
        return out;
    }
    std::size_t byte = 0;
    for (char32_t c : *scalars) {
        // The UTF-8 length follows from the scalar's value and locates its original bytes: U+00E9
        // takes 2, U+20AC takes 3.
        std::size_t length = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        if (is_unicode_white_space(c)) {
            pending_space = !out.empty();
        } else {
            if (pending_space) {
                out += ' ';
            }
            pending_space = false;
            out.append(value.substr(byte, length));
        }
        byte += length;
    }
    return out;
}

std::string canonical_uri(std::string_view path) {
    if (path.empty()) {
        return "/";
    }
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t index = 0; index < path.size(); ++index) {
        char c = path[index];
        if (c == '/') {
            out += c;
        } else if (c == '%' && index + 2 < path.size() && hex_digit_value(path[index + 1]) >= 0 &&
                   hex_digit_value(path[index + 2]) >= 0) {
            // An escape already in the path is kept with its hex digits in upper case, so %2f
            // becomes %2F and is not encoded again. A percent sign without two hex digits after it
            // goes to percent_encode.
            out += '%';
            out += digits[hex_digit_value(path[index + 1])];
            out += digits[hex_digit_value(path[index + 2])];
            index += 2;
        } else {
            out += percent_encode(std::string_view(&path[index], 1));
        }
    }
    return out;
}

// Decoding and encoding again gives different spellings of one query the same text. Pairs are then
// sorted by encoded name and value, with repeats kept: b=2&a=1 becomes a=1&b=2.
std::string canonical_query(const std::optional<std::string>& query) {
    if (!query) {
        return "";
    }
    std::vector<std::pair<std::string, std::string>> pairs;
    std::size_t start = 0;
    while (start <= query->size()) {
        auto end = query->find('&', start);
        if (end == std::string::npos) {
            end = query->size();
        }
        std::string_view item = std::string_view(*query).substr(start, end - start);
        if (!item.empty()) {
            auto equals = item.find('=');
            // Without an equals sign the whole item is the name, so "acl" is written as "acl=".
            // Only the first sign splits: a=b=c has the value b=c.
            std::string_view name = item.substr(0, equals);
            std::string_view value =
                equals == std::string_view::npos ? std::string_view() : item.substr(equals + 1);
            pairs.emplace_back(percent_encode(percent_decode(name)),
                               percent_encode(percent_decode(value)));
        }
        start = end + 1;
    }
    std::sort(pairs.begin(), pairs.end());
    std::string out;
    for (const auto& [name, value] : pairs) {
        if (!out.empty()) {
            out += '&';
        }
        out += name + "=" + value;
    }
    return out;
}

}  // namespace

std::string sha256_hex(std::string_view bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    return hex_lower(std::span<const std::uint8_t>(digest, sizeof digest));
}

// The caller must send the returned date and body hash as x-amz-date and x-amz-content-sha256, and
// the URL's authority as host, because all three are signed here.
SigV4Headers sign_sigv4(const StorageHttpRequest& request, std::string_view body,
                        std::string_view region, std::string_view key_id, std::string_view secret,
                        std::int64_t unix_seconds) {
    std::time_t time = static_cast<std::time_t>(unix_seconds);
    std::tm utc{};
    gmtime_r(&time, &utc);
    // Sixteen characters and the closing zero: 1700000000 gives 20231114T221320Z, whose first 8
    // characters become the date stamp.
    char amz_date[17];
    std::strftime(amz_date, sizeof amz_date, "%Y%m%dT%H%M%SZ", &utc);
    std::string date_stamp(amz_date, 8);
    std::string payload_hash = sha256_hex(body);

    std::vector<std::pair<std::string, std::string>> headers = {
        {"host", request.url.authority()},
        {"x-amz-content-sha256", payload_hash},
        {"x-amz-date", amz_date},
    };
    for (const auto& [name, value] : request.headers) {
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        headers.emplace_back(lower, collapse_white_space(value));
    }
    // Sorting comes after the names are in lower case, and one pass then builds both texts, so the
    // signed names stand in the same order as the header lines.
    std::sort(headers.begin(), headers.end());
    std::string canonical_headers;
    std::string signed_headers;
    for (const auto& [name, value] : headers) {
        canonical_headers += name + ":" + value + "\n";
        signed_headers += (signed_headers.empty() ? "" : ";") + name;
    }
    // canonical_headers already ends in a line break, so the one added after it makes the blank
    // line the format requires.
    std::string canonical_request = request.method + "\n" + canonical_uri(request.url.path) + "\n" +
                                    canonical_query(request.url.query) + "\n" + canonical_headers +
                                    "\n" + signed_headers + "\n" + payload_hash;
    std::string scope = date_stamp + "/" + std::string(region) + "/s3/aws4_request";
    std::string string_to_sign = "AWS4-HMAC-SHA256\n" + std::string(amz_date) + "\n" + scope +
                                 "\n" + sha256_hex(canonical_request);
    std::string key = "AWS4" + std::string(secret);
    std::string signing_key = hmac(key, date_stamp);
    signing_key = hmac(signing_key, region);
    signing_key = hmac(signing_key, "s3");
    signing_key = hmac(signing_key, "aws4_request");
    std::string signature_bytes = hmac(signing_key, string_to_sign);
    std::string signature = hex_lower(std::span(
        reinterpret_cast<const std::uint8_t*>(signature_bytes.data()), signature_bytes.size()));
    std::fill(key.begin(), key.end(), '\0');
    std::fill(signing_key.begin(), signing_key.end(), '\0');
    return SigV4Headers{amz_date, payload_hash,
                        "AWS4-HMAC-SHA256 Credential=" + std::string(key_id) + "/" + scope +
                            ", SignedHeaders=" + signed_headers + ", Signature=" + signature};
}

std::string basic_authorization(std::string_view user, std::string_view password) {
    // Built in place, with no unwiped temporary copy of the password or its encoding.
    std::string credentials;
    // With the full size reserved, append never moves the text and leaves an old buffer holding
    // the password behind. The returned header still carries the credentials, so wiping it is left
    // to the caller.
    credentials.reserve(user.size() + 1 + password.size());
    credentials.append(user).append(":").append(password);
    std::string encoded = base64_encode(credentials);
    std::string header;
    header.reserve(6 + encoded.size());
    header.append("Basic ").append(encoded);
    wipe(credentials);
    wipe(encoded);
    return header;
}

// OPENSSL_cleanse is used because a compiler may drop an ordinary fill of memory that is not read
// again.
void wipe(std::string& text) {
    if (!text.empty())
        OPENSSL_cleanse(text.data(), text.size());
    text.clear();
}

}  // namespace tessellarium::own_storage
