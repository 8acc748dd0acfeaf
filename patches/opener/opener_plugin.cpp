/*
 * Decides whether a page may open a URL or path and passes permitted ones to the shell; it also
 * reveals files in their folders. open reads the arguments, asks the scope lookup for the calling
 * window and command, runs the url or path check, and only then calls the shell. The lookup merges
 * the command's own scope with the global one on each call. In both checks a matching deny entry
 * wins, and a target that no allow entry matches is refused.
 */
#include "opener_plugin.h"

#include "framework/app_handle.h"
#include "framework/arguments.h"
#include "fs_plugin/file_scope.h"

namespace tessellarium::opener {

namespace {

constexpr const char* no_variant_application =
    "data did not match any variant of untagged enum Application";

// inAppBrowser counts as no program, so it matches the same scope entries as a call without with
// and can go on to open_uri.
std::optional<std::string> effective_program(const std::optional<std::string>& with) {
    if (with && *with == "inAppBrowser")
        return std::nullopt;
    return with;
}

std::string with_suffix(const std::optional<std::string>& with) {
    return with ? " with " + *with : std::string();
}

// The shell is held by reference and must outlive the plugin.
class OpenerPlugin final : public Plugin {
public:
    OpenerPlugin(nlohmann::json config, ScopeLookup lookup, shell_gate::Shell& shell)
        : config_(std::move(config)), lookup_(std::move(lookup)), shell_(shell) {}

    std::string_view name() const override { return "opener"; }

    // A missing or non-boolean setting is ignored and leaves the option unset, which open treats
    // as false.
    Status initialize(AppHandle&) override {
        if (config_.is_object()) {
            auto found = config_.find("requireLiteralLeadingDot");
            if (found != config_.end() && found->is_boolean())
                require_literal_leading_dot_ = found->get<bool>();
        }
        return ok();
    }

    // False means the command is unknown here, and the invoke is then left unanswered for the
    // caller.
    bool handle(AppHandle&, std::string_view command, Invoke& invoke) override {
        if (command == "open_url") {
            open(invoke, "url", false);
        } else if (command == "open_path") {
            open(invoke, "path", true);
        } else if (command == "reveal_item_in_dir") {
            reveal(invoke);
        } else {
            return false;
        }
        return true;
    }

private:
    void open(Invoke& invoke, std::string_view key, bool path) {
        auto target = read_argument<std::string>(invoke, key);
        if (!target) {
            invoke.resolver.reject(target.error());
            return;
        }
        auto with = read_optional_argument<std::string>(invoke, "with");
        if (!with) {
            invoke.resolver.reject(with.error());
            return;
        }
        // Without a lookup the scope is empty, and an empty scope permits nothing.
        Result<OpenerScope> scope =
            lookup_ ? lookup_(invoke.window_label, invoke.command) : OpenerScope{};
        if (!scope) {
            invoke.resolver.reject(scope.error());
            return;
        }
        Status allowed = path ? check_open_path(*scope, *target, *with,
                                                require_literal_leading_dot_.value_or(false))
                              : check_open_url(*scope, *target, *with);
        if (!allowed) {
            invoke.resolver.reject(allowed.error());
            return;
        }
        // The scope check comes first, so a named program such as editor gets this message only
        // when the scope permits it; otherwise it gets the scope's refusal.
        if (effective_program(*with)) {
            // No program is ever started by name on this platform.
            invoke.resolver.reject("unknown program " + **with);
            return;
        }
        auto opened = shell_.open_uri(path ? file_uri(*target) : *target);
        if (!opened)
            invoke.resolver.reject(opened.error());
        else
            invoke.resolver.resolve(nullptr);
    }

    // The paths are all converted before the shell is called, so one bad path rejects the whole
    // request and nothing is shown.
    void reveal(Invoke& invoke) {
        auto paths = read_argument<std::vector<std::string>>(invoke, "paths");
        if (!paths) {
            invoke.resolver.reject(paths.error());
            return;
        }
        std::vector<std::filesystem::path> absolute;
        for (const auto& path : *paths) {
            auto made = shell_gate::shell_absolute_path(path);
            if (!made) {
                invoke.resolver.reject(made.error());
                return;
            }
            absolute.push_back(*made);
        }
        auto shown = shell_gate::reveal_items_grouped(shell_, absolute);
        if (!shown)
            invoke.resolver.reject(shown.error());
        else
            invoke.resolver.resolve(nullptr);
    }

    nlohmann::json config_;
    ScopeLookup lookup_;
    shell_gate::Shell& shell_;
    std::optional<bool> require_literal_leading_dot_;
};

}  // namespace

Result<Application> read_application(const nlohmann::json& value) {
    if (value.is_null())
        return Application{};
    if (value.is_boolean())
        return Application{value.get<bool>()};
    if (value.is_string())
        return Application{value.get<std::string>()};
    return fail(no_variant_application);
}

// Null matches only a call without a program, true matches with or without one, false matches
// nothing, and a string needs exactly that program. The order of the tests leaves only the string
// case for std::get.
bool application_matches(const Application& application, const std::optional<std::string>& with) {
    if (std::holds_alternative<std::monostate>(application))
        return !with;
    if (const bool* any = std::get_if<bool>(&application))
        return *any;
    return with && *with == std::get<std::string>(application);
}

// An absent app counts like null, and an app of a wrong type fails the whole entry. The url key is
// tried first, so an entry with both strings becomes a url entry; a url that is not a string falls
// through to path.
Result<ScopeEntry> read_scope_entry(const nlohmann::json& value,
                                    const context::BaseDirectories& directories) {
    if (value.is_object()) {
        Application app;
        if (auto found = value.find("app"); found != value.end()) {
            auto read = read_application(*found);
            if (!read)
                return read.failure();
            app = *read;
        }
        if (auto url = value.find("url"); url != value.end() && url->is_string())
            return ScopeEntry{UrlEntry{url->get<std::string>(), app}};
        if (auto path = value.find("path"); path != value.end() && path->is_string()) {
            std::string text = path->get<std::string>();
            // When a $ pattern cannot be expanded, the entry is kept without a path and
            // check_open_path passes over it.
            std::optional<std::string> resolved =
                text.starts_with('$') ? context::expand_scope_pattern(text, directories)
                                      : std::optional<std::string>(text);
            return ScopeEntry{PathEntry{resolved, app}};
        }
    }
    return fail("data did not match any variant of untagged enum EntryRaw");
}

// Deny entries here also compare the program: one with app editor does not stop a call without a
// program. The refusal names with as given, though matching uses the effective program.
Status check_open_url(const OpenerScope& scope, const std::string& url,
                      const std::optional<std::string>& with) {
    auto program = effective_program(with);
    auto matches = [&](const ScopeEntry& entry) {
        const auto* url_entry = std::get_if<UrlEntry>(&entry);
        return url_entry && context::glob_match(url_entry->pattern, url) &&
               application_matches(url_entry->app, program);
    };
    std::string refusal = "Not allowed to open url " + url + with_suffix(with);
    for (const auto& entry : scope.deny) {
        if (matches(entry))
            return fail(refusal);
    }
    for (const auto& entry : scope.allow) {
        if (matches(entry))
            return ok();
    }
    return fail(refusal);
}

std::string file_uri(std::string_view absolute_path) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (char character : absolute_path) {
        // char may be signed; without the cast a byte such as 0xC3 could be negative and index
        // outside digits. As unsigned it gives 12 and 3, so %C3.
        auto byte = static_cast<unsigned char>(character);
        bool keep = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                    (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                    byte == '~' || byte == '/';
        if (keep) {
            uri.push_back(character);
        } else {
            uri.push_back('%');
            uri.push_back(digits[byte >> 4]);
            uri.push_back(digits[byte & 0x0f]);
        }
    }
    return uri;
}

Status check_open_path(const OpenerScope& scope, const std::string& path,
                       const std::optional<std::string>& with, bool require_literal_leading_dot) {
    auto program = effective_program(with);
    std::string refusal = "Not allowed to open path " + path + with_suffix(with);
    auto normalized = context::resolve_scope_path(path);
    if (!normalized)
        return fail(refusal);
    context::GlobOptions options{.require_literal_leading_dot = require_literal_leading_dot};
    // A deny entry refuses the path whatever its app says, and it is matched with glob_match's
    // default options; the leading-dot setting is passed only for allow entries.
    for (const auto& entry : scope.deny) {
        const auto* path_entry = std::get_if<PathEntry>(&entry);
        if (path_entry && path_entry->path && context::glob_match(*path_entry->path, *normalized))
            return fail(refusal);
    }
    for (const auto& entry : scope.allow) {
        const auto* path_entry = std::get_if<PathEntry>(&entry);
        if (path_entry && path_entry->path &&
            context::glob_match(*path_entry->path, *normalized, options) &&
            application_matches(path_entry->app, program))
            return ok();
    }
    return fail(refusal);
}

namespace {

// Appends, so calls for several scopes add up. A null scope or list counts as empty, but a wrong
// type is an error. On failure into may already hold some entries, so the caller must drop it.
Status append_entries(const nlohmann::json& scope, const context::BaseDirectories& directories,
                      OpenerScope& into) {
    if (scope.is_null())
        return ok();
    if (!scope.is_object())
        return fail("a command scope is not an object");
    for (auto [key, list] : {std::pair{"allow", &into.allow}, std::pair{"deny", &into.deny}}) {
        auto found = scope.find(key);
        if (found == scope.end() || found->is_null())
            continue;
        if (!found->is_array())
            return fail(std::string("the scope's ") + key + " list is not an array");
        for (const auto& raw : *found) {
            auto entry = read_scope_entry(raw, directories);
            if (!entry)
                return entry.failure();
            list->push_back(std::move(*entry));
        }
    }
    return ok();
}

}  // namespace

// The returned function owns its sources and reads the JSON anew on each call. Because both scopes
// end up in one pair of lists, a matching global deny overrides a command's own allow, and the
// other way round.
ScopeLookup make_scope_lookup(CommandScopeSource commands, context::BaseDirectories directories,
                              nlohmann::json global_scope) {
    return [commands = std::move(commands), directories = std::move(directories),
            global_scope = std::move(global_scope)](
               std::string_view window, std::string_view command) -> Result<OpenerScope> {
        OpenerScope scope;
        if (commands) {
            if (auto own = commands(window, command)) {
                auto read = append_entries(*own, directories, scope);
                if (!read)
                    return read.failure();
            }
        }
        auto read = append_entries(global_scope, directories, scope);
        if (!read)
            return read.failure();
        return scope;
    };
}

// The config and lookup move into the plugin, while the shell stays with the caller.
std::unique_ptr<Plugin> make_opener_plugin(nlohmann::json config, ScopeLookup lookup,
                                           shell_gate::Shell& shell) {
    return std::make_unique<OpenerPlugin>(std::move(config), std::move(lookup), shell);
}

}  // namespace tessellarium::opener
