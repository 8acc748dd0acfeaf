/*
 * Turns the updater's configuration into settings, fills placeholders in a manifest address, and
 * decides whether a manifest's text offers something newer than the running version. The functions
 * keep no state between calls and do no network or file work; they take text or JSON and return
 * values. Malformed input comes back as a failed Result with a message, while a well-formed
 * manifest with nothing newer is a success holding an empty optional, so callers must tell the two
 * apart.
 */
#include "updates/update_feed.h"

namespace tessellarium {

namespace {

// Drops one leading v and splits at the dots. The result has at least one part: "v2.0" gives {2,
// 0}, "1.x.3" gives {1, 0, 3} and empty text gives {0}.
std::vector<long long> version_parts(std::string_view text) {
    if (!text.empty() && (text.front() == 'v' || text.front() == 'V'))
        text.remove_prefix(1);
    std::vector<long long> parts;
    std::size_t start = 0;
    // With <= the loop also runs when start equals the size, so "1." yields a last empty part that
    // counts as 0.
    while (start <= text.size()) {
        auto dot = text.find('.', start);
        std::string_view part = text.substr(
            start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        long long value = 0;
        bool number = !part.empty() && part.size() < 18;
        for (char c : part) {
            if (c < '0' || c > '9') {
                number = false;
                break;
            }
            value = value * 10 + (c - '0');
        }
        // One stray character turns the whole part into 0, so "1.2-rc" reads as {1, 0}, not {1,
        // 2}.
        parts.push_back(number ? value : 0);
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    return parts;
}

// The search resumes after the inserted text, so a replacement that contains the searched text is
// not replaced again and the loop ends.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}  // namespace

int compare_versions(std::string_view a, std::string_view b) {
    auto left = version_parts(a);
    auto right = version_parts(b);
    // The shorter version is padded with zeros, which makes "1.0" equal to "1.0.0". The first
    // differing part decides.
    for (std::size_t index = 0; index < std::max(left.size(), right.size()); ++index) {
        long long x = index < left.size() ? left[index] : 0;
        long long y = index < right.size() ? right[index] : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

Result<std::optional<UpdateOffer>> read_update_manifest(std::string_view text,
                                                        std::string_view target,
                                                        std::string_view current_version) {
    // With exceptions off, broken JSON gives a discarded value, which is not an object and so
    // fails the next check.
    nlohmann::json manifest = nlohmann::json::parse(text, nullptr, false);
    if (!manifest.is_object())
        return fail("the update manifest is not a JSON object");
    auto version = manifest.find("version");
    if (version == manifest.end() || !version->is_string() || version->get<std::string>().empty())
        return fail("the update manifest names no version");
    // Without "platforms" the manifest itself serves as the entry. When "platforms" is present, a
    // url at the top level is not looked at.
    const nlohmann::json* platform = &manifest;
    if (auto platforms = manifest.find("platforms"); platforms != manifest.end()) {
        if (!platforms->is_object())
            return fail("the update manifest's platforms are not an object");
        auto found = platforms->find(std::string(target));
        if (found == platforms->end())
            return fail("the update manifest has no entry for " + std::string(target));
        platform = &*found;
    }
    auto url = platform->find("url");
    auto signature = platform->find("signature");
    if (!platform->is_object() || url == platform->end() || !url->is_string() ||
        signature == platform->end() || !signature->is_string())
        return fail("the update manifest's entry for " + std::string(target) +
                    " lacks its url or signature");

    std::string offered = version->get<std::string>();
    // Tested after the entry, so a manifest lacking its url or signature is an error even when its
    // version is not newer.
    if (compare_versions(offered, current_version) <= 0)
        return std::optional<UpdateOffer>();
    UpdateOffer offer{offered.starts_with('v') ? offered.substr(1) : offered,
                      std::string(current_version), std::nullopt, std::nullopt, manifest};
    // Date and notes are optional: a missing one, or one that is not a string, leaves the field
    // empty without failing the offer.
    if (auto date = manifest.find("pub_date"); date != manifest.end() && date->is_string())
        offer.date = date->get<std::string>();
    if (auto notes = manifest.find("notes"); notes != manifest.end() && notes->is_string())
        offer.body = notes->get<std::string>();
    return std::optional<UpdateOffer>(std::move(offer));
}

std::string fill_endpoint(std::string endpoint, std::string_view current_version) {
    replace_all(endpoint, "{{target}}", update_os);
    replace_all(endpoint, "{{arch}}", update_arch);
    // Filled last, so placeholder text inside the version would not be expanded by the two
    // replacements before it.
    replace_all(endpoint, "{{current_version}}", current_version);
    return endpoint;
}

Result<UpdaterSettings> read_updater_settings(const nlohmann::json& entry) {
    if (!entry.is_object())
        return fail("the updater's configuration is not an object");
    UpdaterSettings settings;
    auto endpoints = entry.find("endpoints");
    if (endpoints == entry.end() || !endpoints->is_array() || endpoints->empty())
        return fail("the updater's configuration names no endpoint");
    for (const auto& endpoint : *endpoints) {
        if (!endpoint.is_string() || endpoint.get<std::string>().rfind("https://", 0) != 0 ||
            endpoint.get<std::string>().size() <= 8)
            return fail("an update endpoint is not an https address");
        settings.endpoints.push_back(endpoint.get<std::string>());
    }
    auto key = entry.find("pubkey");
    if (key == entry.end() || !key->is_string() || key->get<std::string>().empty())
        return fail("the updater's configuration has no public key");
    settings.public_key = key->get<std::string>();
    auto versioned = entry.find("requireVersionedSignatures");
    // An absent field keeps the default of false; a null one is present and not a boolean, so it
    // is an error.
    if (versioned != entry.end()) {
        if (!versioned->is_boolean())
            return fail("requireVersionedSignatures is not a boolean");
        settings.require_versioned_signatures = versioned->get<bool>();
    }
    return settings;
}

}  // namespace tessellarium
