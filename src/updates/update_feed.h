#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/result.h"

namespace tessellarium {

// The system and architecture the addresses are filled with, and the release manifest's key for
// this build ("linux-x86_64").
inline constexpr std::string_view update_os = "linux";
inline constexpr std::string_view update_arch = "x86_64";
inline constexpr std::string_view update_target = "linux-x86_64";

// Where the updater looks: manifest addresses in order, "{{target}}", "{{arch}}" and
// "{{current_version}}" filled in; the key release signatures are checked against. Start-up hands
// them from the application context to the updater plugin, which keeps them in the managed state.
struct UpdaterSettings {
    std::vector<std::string> endpoints;
    // One line of base64 holding a minisign public-key file.
    std::string public_key;
    bool require_versioned_signatures = false;
};

// Reads the updater's entry of the configuration: {"endpoints": [https address, ...], "pubkey":
// text, "requireVersionedSignatures": bool}. An address that is not https, an empty key or a
// field of the wrong type is an error.
Result<UpdaterSettings> read_updater_settings(const nlohmann::json& entry);

// -1, 0 or 1 by dotted numeric parts; a part that is not a number, or is missing, counts as 0.
int compare_versions(std::string_view a, std::string_view b);

struct UpdateOffer {
    std::string version;
    std::string current_version;
    std::optional<std::string> date;
    std::optional<std::string> body;
    nlohmann::json raw;
};

// Reads a release manifest: {version, notes, pub_date, platforms: {<target>: {url, signature}}}
// or the single-platform form {version, notes, pub_date, url, signature}. None when the version
// is not newer than `current_version`; an error when the manifest is malformed or names nothing
// for `target`.
Result<std::optional<UpdateOffer>> read_update_manifest(std::string_view text,
                                                        std::string_view target,
                                                        std::string_view current_version);

// "{{target}}" becomes the system ("linux"), "{{arch}}" the architecture, "{{current_version}}"
// the running version.
std::string fill_endpoint(std::string endpoint, std::string_view current_version);

}  // namespace tessellarium
