#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "context/path_scope.h"
#include "framework/plugin.h"
#include "framework/result.h"
#include "shell_gate/shell.h"

namespace tessellarium::opener {

// Which program an entry lets the caller name: none (the default), any or none (a boolean), or
// exactly one name.
using Application = std::variant<std::monostate, bool, std::string>;

Result<Application> read_application(const nlohmann::json& value);
bool application_matches(const Application& application, const std::optional<std::string>& with);

struct UrlEntry {
    std::string pattern;
    Application app;
};
struct PathEntry {
    std::optional<std::string> path;  // none when its base folder does not exist here
    Application app;
};
using ScopeEntry = std::variant<UrlEntry, PathEntry>;

// {"url", "app"} or {"path", "app"}; a path's leading variable is resolved.
Result<ScopeEntry> read_scope_entry(const nlohmann::json& value,
                                    const context::BaseDirectories& directories);

struct OpenerScope {
    std::vector<ScopeEntry> allow;
    std::vector<ScopeEntry> deny;
};

// The file: address of an absolute path, every byte outside the unreserved set and "/" escaped, so
// a name holding "#", "?" or "%" names that file and nothing else.
std::string file_uri(std::string_view absolute_path);

// The checks of the plugin's commands; on success the target may be opened.
Status check_open_url(const OpenerScope& scope, const std::string& url,
                      const std::optional<std::string>& with);
Status check_open_path(const OpenerScope& scope, const std::string& path,
                       const std::optional<std::string>& with, bool require_literal_leading_dot);

// The scope entries the calling window's permissions attach to one of the plugin's commands,
// command scope first, then the plugin's global scope. An entry that cannot be read refuses the
// call with its error text.
using ScopeLookup =
    std::function<Result<OpenerScope>(std::string_view window, std::string_view command)>;

// The command scope the permissions attach to a command key for a window, in the permissions'
// form {"allow": [entry, ...], "deny": [entry, ...]}; none when the entry carries no scope.
using CommandScopeSource =
    std::function<std::optional<nlohmann::json>(std::string_view window, std::string_view command)>;

// Reads the command scope from `commands`, then `global_scope` (same form), each entry with its
// base-folder variable resolved against `directories`.
ScopeLookup make_scope_lookup(CommandScopeSource commands, context::BaseDirectories directories,
                              nlohmann::json global_scope = nullptr);

// The program's own opener plugin, "opener": open_url, open_path and reveal_item_in_dir under its
// scope. `config` is the plugin's configuration entry.
std::unique_ptr<Plugin> make_opener_plugin(nlohmann::json config, ScopeLookup lookup,
                                           shell_gate::Shell& shell);

}  // namespace tessellarium::opener
