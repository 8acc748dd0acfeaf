#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "context/path_scope.h"

namespace tessellarium::context {

// "plugin:" + plugin + "|" + command: the key of a plugin command.
std::string plugin_command_key(std::string_view plugin, std::string_view command);

// "Command {key} not allowed by ACL": the answer to a refused call.
std::string command_refusal_text(std::string_view command_key);

// "allow-" or "deny-" followed by the command name with '-' for '_'.
std::string command_permission(std::string_view command, bool allow);

// A file scope attached to commands: allow and deny lists of path patterns.
struct CommandScope {
    std::vector<std::string> allow;
    std::vector<std::string> deny;

    // The scope as the plugins read it: {"allow": [{"path": ...}], "deny": [{"path": ...}]}.
    nlohmann::json to_json() const;
    // A path that a deny entry matches, whatever was granted.
    bool denies(std::string_view path, const BaseDirectories& directories) const;
};

struct CommandEntry {
    std::string window_pattern;
    // Only pages on the application's own origin may call; no remote origin is admitted.
    bool local_only = true;
    std::optional<int> scope;  // 1..11
};

struct Admission {
    bool admitted = false;
    const CommandScope* scope = nullptr;  // set when the admitted entry carries one
    std::string refusal;                  // set when refused
};

class CommandAllowList {
public:
    // The permissions resolved for this program's two windows.
    static CommandAllowList built_in();

    // Admission of one call. `from_application_origin` is false for a page from anywhere but the
    // embedded front end.
    Admission admit(std::string_view window_label, std::string_view command_key,
                    bool from_application_origin = true) const;
    bool command_allowed(std::string_view window_label, std::string_view command_key) const {
        return admit(window_label, command_key).admitted;
    }

    const std::map<std::string, std::vector<CommandEntry>, std::less<>>& commands() const {
        return commands_;
    }
    const CommandScope* scope(int number) const;
    std::vector<std::string> keys_for_window(std::string_view window_label) const;

private:
    std::map<std::string, std::vector<CommandEntry>, std::less<>> commands_;
    std::map<int, CommandScope> scopes_;
};

// The application commands named by the permissions, including `open_url`: 102 names.
const std::vector<std::string_view>& application_command_names();
// The commands of the phone builds: admitted, but this program has no handler for them.
const std::vector<std::string_view>& phone_build_command_names();
// The 20 permission sources whose manifests the context keeps.
const std::vector<std::string_view>& permission_source_names();
// The default set of the framework's own "core" manifest.
const std::vector<std::string_view>& core_default_permissions();

// The 33 path patterns every command scope denies.
const std::vector<std::string>& command_scope_deny_patterns();

}  // namespace tessellarium::context
