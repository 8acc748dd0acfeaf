// The account record of own storage: where the bucket or folder is and who signs in. The same
// record is written to "own-storage.json", keys the seal of the secret and names the place every
// request is built for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace tessellarium::own_storage {

struct S3Target {
    std::string bucket;
    std::string region;
    std::string style;  // "path" or "host"
    std::string key_id;
    bool operator==(const S3Target&) const = default;
};

struct WebDavTarget {
    std::string folder;  // normalised, begins and ends with "/"
    std::string user;
    bool operator==(const WebDavTarget&) const = default;
};

using Target = std::variant<S3Target, WebDavTarget>;

struct Pin {
    std::string account;
    std::string host;
    std::optional<std::uint16_t> port;
    Target target;
    bool operator==(const Pin&) const = default;

    bool is_s3() const { return std::holds_alternative<S3Target>(target); }
    const S3Target& s3() const { return std::get<S3Target>(target); }
    const WebDavTarget& webdav() const { return std::get<WebDavTarget>(target); }
};

// The compact JSON of a Pin with its keys in file order; the seal key derivation hashes exactly
// this text, so it must never change.
std::string pin_json(const Pin& pin);

}  // namespace tessellarium::own_storage
