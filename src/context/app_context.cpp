/*
 * Turns build settings and an asset table into one AppContext, or into an error text with an empty
 * context. The settings are checked before make_app_config uses them, then the scope patterns and
 * the version of the resulting configuration are checked, and only then are the remaining parts
 * filled in. Each check stops at its first problem, so a build with several bad values reports one
 * at a time.
 */
#include "context/app_context.h"

#include <algorithm>

namespace tessellarium::context {

namespace {

std::optional<std::string> check_build_settings(const BuildSettings& settings) {
    if (auto problem = check_sync_origin(settings.sync_origin)) {
        return "the sync service address \"" + settings.sync_origin + "\": " + *problem;
    }
    const std::pair<std::string_view, const std::string*> origins[] = {
        {"marketing site", &settings.marketing_origin},
        {"files host", &settings.files_origin},
        {"release host", &settings.release_origin},
        {"map-tile host", &settings.tiles_origin},
        {"plugin catalogue", &settings.plugin_catalogue_origin},
    };
    for (const auto& [name, origin] : origins) {
        if (auto problem = check_https_origin(*origin)) {
            return "the " + std::string(name) + " address \"" + *origin + "\": " + *problem;
        }
    }
    if (auto problem = check_host_name(settings.web_app_host)) {
        return "the web-app host \"" + settings.web_app_host + "\": " + *problem;
    }
    // The length is tested as well as the decoding, so a key must have the usual 152-character
    // form and not merely decode.
    if (settings.updater_public_key.size() != 152 ||
        !decode_minisign_public_key(settings.updater_public_key)) {
        return "the updater public key is not an encoded minisign public key";
    }
    return std::nullopt;
}

std::optional<std::string> check_scope_patterns(const AppConfig& config) {
    // Any folder will do: this only proves that every pattern names a known variable.
    const BaseDirectories probe{"/h", "/d", "/l", "/c", "/k"};
    // Returns a copy of the first pattern that does not expand, for the error text, or nothing if
    // each one does. An empty list passes.
    auto first_unknown = [&probe](const std::vector<std::string>& patterns) {
        auto found = std::find_if(patterns.begin(), patterns.end(), [&probe](const auto& pattern) {
            return !expand_scope_pattern(pattern, probe);
        });
        return found == patterns.end() ? std::optional<std::string>() : *found;
    };
    for (const auto* patterns : {&config.asset_scope_allow, &config.asset_scope_deny}) {
        if (auto unknown = first_unknown(*patterns)) {
            return "asset scope pattern without a known folder: " + *unknown;
        }
    }
    if (auto unknown = first_unknown(command_scope_deny_patterns())) {
        return "command scope pattern without a known folder: " + *unknown;
    }
    return std::nullopt;
}

}  // namespace

AppContextBuild build_app_context(AssetTable assets) {
    return build_app_context(std::move(assets), configured_build_settings());
}

AppContextBuild build_app_context(AssetTable assets, const BuildSettings& settings) {
    AppContextBuild build;
    if (auto problem = check_build_settings(settings)) {
        build.error = "application context: " + *problem;
        return build;
    }
    // Held as non-const while it is being filled; moving it into the result turns it into a
    // pointer to const, so callers cannot alter it.
    auto context = std::make_unique<AppContext>();
    context->config = make_app_config(settings);
    if (auto problem = check_scope_patterns(context->config)) {
        build.error = "application context: " + *problem;
        return build;
    }
    auto version = parse_semantic_version(context->config.version);
    if (!version) {
        build.error = "application context: version is not a semantic version";
        return build;
    }
    context->package = PackageInfo{
        .product_name = context->config.product_name,
        .version = context->config.version,
        .semantic_version = *version,
        .description = context->config.description,
        .package_name = context->config.package_name,
    };
    // A picture that cannot be decoded leaves the icon empty and does not fail the build.
    context->default_window_icon = decode_png_icon(embedded_window_icon_png());
    context->permissions = CommandAllowList::built_in();
    // The table's keys and compressed data are views into the packed bytes it was parsed from, so
    // moving it does not copy them, and those bytes must outlive the context.
    context->assets = std::move(assets);
    build.context = std::move(context);
    return build;
}

}  // namespace tessellarium::context
