/*
 * Connects two application commands to the path checks in markdown_paths. Each reads its
 * arguments, rejecting with the reader's error at the first unreadable one, then builds the
 * command's deny scope and passes it on with the file system scope as a predicate. A deny scope
 * that cannot be built travels on as none, which the checks refuse. The outcome goes back through
 * the invoke's resolver.
 */
#include "gate/markdown_path_commands.h"

#include "context/command_allow_list.h"
#include "framework/arguments.h"
#include "fs_plugin/file_scope.h"
#include "gate/trash_paths.h"

namespace tessellarium {

namespace {

// The deny entries the built-in permissions attach to a command, as its scope hands them over.
nlohmann::json deny_entries_of(std::string_view command) {
    // Built on the first call and shared by later ones.
    static const context::CommandAllowList permissions = context::CommandAllowList::built_in();
    auto admission = permissions.admit("main", command);
    // An empty array becomes a deny scope without patterns, which is different from none: the
    // checks go on.
    if (!admission.scope)
        return nlohmann::json::array();
    return admission.scope->to_json().value("deny", nlohmann::json::array());
}

markdown_paths::ScopeAllows fs_scope_allows(AppHandle& app) {
    auto scope = app.managed().get<fs_plugin::FsScope>();
    // The closure keeps its own copy of the scope handle. With no scope registered, it refuses
    // each path.
    return [scope](const std::filesystem::path& path) { return scope && scope->is_allowed(path); };
}

}  // namespace

context::BaseDirectories scope_base_directories(const AppHandle& app) {
    const auto& folders = app.directories();
    // Filled by position, with the roaming folder in both the second and the fourth place, so the
    // order must follow the fields of BaseDirectories.
    return {folders.home.string(), folders.roaming.string(), folders.local.string(),
            folders.roaming.string(), folders.cache.string()};
}

Task<void> trash_markdown_file(AppHandle& app, Invoke invoke) {
    auto root = read_argument<std::string>(invoke, "root");
    if (!root) {
        invoke.resolver.reject(root.error());
        co_return;
    }
    auto relative_path = read_argument<std::string>(invoke, "relPath");
    if (!relative_path) {
        invoke.resolver.reject(relative_path.error());
        co_return;
    }
    auto deny = markdown_paths::build_deny_scope(deny_entries_of("trash_markdown_file"),
                                                 scope_base_directories(app));
    auto moved = markdown_paths::trash_markdown_file(invoke.window_label, deny,
                                                     fs_scope_allows(app), *root, *relative_path);
    if (moved)
        invoke.resolver.resolve(nullptr);
    else
        invoke.resolver.reject(moved.error());
}

Task<void> grant_file_picture(AppHandle& app, Invoke invoke) {
    auto path = read_argument<std::string>(invoke, "path");
    if (!path) {
        invoke.resolver.reject(path.error());
        co_return;
    }
    auto picture = read_argument<std::string>(invoke, "picture");
    if (!picture) {
        invoke.resolver.reject(picture.error());
        co_return;
    }
    auto deny = markdown_paths::build_deny_scope(deny_entries_of("grant_file_picture"),
                                                 scope_base_directories(app));
    auto granted = markdown_paths::check_file_picture(deny, fs_scope_allows(app), *path, *picture);
    auto assets = app.managed().get<fs_plugin::AssetScope>();
    // A refused picture is answered with null and not as an error, so the caller does not learn
    // which check failed.
    if (!granted || !assets) {
        invoke.resolver.resolve(nullptr);
        co_return;
    }
    // Granted before the answer is sent, so the path is already allowed when the caller receives
    // it.
    assets->allow_file(*granted);
    invoke.resolver.resolve(granted->string());
}

}  // namespace tessellarium
