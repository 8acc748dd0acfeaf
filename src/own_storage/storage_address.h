// Checks of an own-storage account description before anything is stored, asked or sent: the
// address (https only, parsed as browsers do, never this machine, link-local or cloud metadata),
// the S3 and WebDAV fields, and the folder path, which is normalised here once for good.
#pragma once

#include "framework/result.h"
#include "net_guard/net_guard.h"
#include "own_storage/pin.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessellarium::own_storage {

struct S3Request {
    std::string account;
    std::string endpoint;
    std::string bucket;
    std::string region;
    std::string style;
    std::string key_id;
};

struct WebDavRequest {
    std::string account;
    std::string address;
    std::string user;
};

// What the front end sends to name an account: tagged "s3" or "webdav", every field a string.
using PinRequest = std::variant<S3Request, WebDavRequest>;

inline constexpr std::string_view restore_placeholder_account =
    "0000000000000000000000000000000000000000000000000000000000000000";

// Reads a PinRequest (with_account) or a restore place (without it, the account set to the
// placeholder). Unknown keys, kinds and non-string fields are refused.
Result<PinRequest> read_pin_request(const nlohmann::json& value, bool with_account);

struct StorageAddress {
    std::string host;
    std::optional<std::uint16_t> port;
    std::string path;  // raw text from the first "/" after "https://", or empty
};

// "bad-address", "bad-port" or "refused-address" on failure.
Result<StorageAddress> parse_storage_address(std::string_view text);

// The Pin for a request, or one of the validation words.
Result<Pin> validate_storage_request(const PinRequest& request);

// The text itself when it is 64 lowercase hexadecimal digits, else "bad-account".
Result<std::string> check_account_id(std::string_view text);

// The Pin of another account at the place of a restore session.
Result<Pin> restore_pin(std::string_view account, const Pin& place);

// Addresses own storage never contacts. Private ranges are allowed: a bucket on the home network
// is a normal set-up.
bool is_refused_address(const net_guard::IpAddress& address);

// Unicode format characters (general category Cf).
bool is_format_char(char32_t c);

// Unicode White_Space.
bool is_unicode_white_space(char32_t c);

// The normalised folder of a WebDAV address path, or "bad-folder".
Result<std::string> normalise_folder(std::string_view path);

// Scalar values of valid UTF-8, or nothing.
std::optional<std::u32string> decode_utf8(std::string_view text);

}  // namespace tessellarium::own_storage
