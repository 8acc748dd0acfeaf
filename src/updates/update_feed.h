#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/result.h"

namespace tessellarium {

// Where the updater looks: manifest addresses in order, "{{target}}", "{{arch}}" and
// "{{current_version}}" filled in. The application context installs them in the managed state.
struct UpdaterSettings {
    std::vector<std::string> endpoints;
};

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

std::string fill_endpoint(std::string endpoint, std::string_view target,
                          std::string_view current_version);

}  // namespace tessellarium
