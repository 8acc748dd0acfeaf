/*
 * Answers the page's calls about events, paths, the application's identity and resource ids. Each
 * plugin fills its command table in its constructor. A command body reads its arguments one at a
 * time, stops at the first that is refused, and otherwise answers once through the call's
 * resolver. The plugins keep no state of their own: listeners live in the application's event bus,
 * folders come from its directories, and resources sit in a table in the managed state. The event
 * and app plugins share that one bus, the latter under prefixed names.
 */
#include "framework/core_plugins.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "framework/app_handle.h"
#include "framework/arguments.h"
#include "framework/command_plugin.h"
#include "framework/resources.h"

namespace tessellarium {

namespace {

// Answers with the failure of `result` and returns true when it failed.
template <class T>
bool rejected(const Invoke& invoke, const Result<T>& result) {
    // A caller must return at once on true: the call has been answered by then, and the result
    // holds an error, so there is no value to dereference.
    if (result)
        return false;
    invoke.resolver.reject(result.error());
    return true;
}

// Puts the event bus within reach of a page. The window label is taken from the call itself and
// not from an argument, so a listener is tied to the window that asked for it and an emission
// carries the label of the window that sent it.
class EventPlugin : public CommandPlugin {
public:
    EventPlugin() : CommandPlugin("event") {
        command("listen", [](AppHandle& app, Invoke& invoke) {
            auto event = read_argument<std::string>(invoke, "event");
            if (rejected(invoke, event))
                return;
            // A missing target is passed on as none, and the bus then puts the calling window's
            // own label in its place.
            auto target = read_optional_argument<std::string>(invoke, "target");
            if (rejected(invoke, target))
                return;
            auto handler = read_argument<std::int64_t>(invoke, "handler");
            if (rejected(invoke, handler))
                return;
            auto id = app.events().listen(*event, invoke.window_label, *target, *handler);
            if (rejected(invoke, id))
                return;
            // The page must keep this id, since unlisten needs it together with the event name.
            invoke.resolver.resolve(*id);
        });
        command("unlisten", [](AppHandle& app, Invoke& invoke) {
            auto event = read_argument<std::string>(invoke, "event");
            if (rejected(invoke, event))
                return;
            auto id = read_argument<std::uint32_t>(invoke, "eventId");
            if (rejected(invoke, id))
                return;
            // An id that matches nothing removes nothing, and the call still resolves, so
            // unlistening twice does no harm.
            app.events().unlisten(*event, *id);
            invoke.resolver.resolve(nullptr);
        });
        command("emit", [](AppHandle& app, Invoke& invoke) {
            auto event = read_argument<std::string>(invoke, "event");
            if (rejected(invoke, event))
                return;
            auto payload = read_optional_argument<nlohmann::json>(invoke, "payload");
            if (rejected(invoke, payload))
                return;
            // An event sent without a payload reaches its listeners with a JSON null, so the
            // "payload" field is present in either case.
            auto sent = app.events().emit(*event, payload->value_or(nullptr), invoke.window_label);
            if (rejected(invoke, sent))
                return;
            invoke.resolver.resolve(nullptr);
        });
        command("emit_to", [](AppHandle& app, Invoke& invoke) {
            auto target = read_argument<std::string>(invoke, "target");
            if (rejected(invoke, target))
                return;
            auto event = read_argument<std::string>(invoke, "event");
            if (rejected(invoke, event))
                return;
            auto payload = read_optional_argument<nlohmann::json>(invoke, "payload");
            if (rejected(invoke, payload))
                return;
            // The target is matched against the one each page listener registered. A target nobody
            // listens for is no error: the call resolves without a delivery.
            auto sent = app.events().emit_to(*target, *event, payload->value_or(nullptr),
                                             invoke.window_label);
            if (rejected(invoke, sent))
                return;
            invoke.resolver.resolve(nullptr);
        });
    }
};

namespace fs = std::filesystem;

// Finds one of the user's own folders by its variable name. The first usable line of the
// configuration wins; with no such line, or no file at all, the answer is the fallback name under
// the home folder. Without a home folder there is no answer.
std::optional<fs::path> user_special_directory(const AppDirectories& directories,
                                               std::string_view variable,
                                               std::string_view fallback) {
    if (directories.home.empty())
        return std::nullopt;
    // The user's choices live in user-dirs.dirs as XDG_..._DIR="$HOME/Name".
    fs::path config = directories.roaming.parent_path() / "user-dirs.dirs";
    // A file that cannot be opened makes the first getline fail, which leads straight to the
    // fallback.
    std::ifstream file(config);
    std::string line;
    while (std::getline(file, line)) {
        // Searching backwards from position 0 is a test for a prefix. The "=" belongs to it, so a
        // longer variable name that begins the same way does not match; commented lines fail here
        // too.
        if (line.rfind(std::string(variable) + "=", 0) != 0)
            continue;
        std::string value = line.substr(variable.size() + 1);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        // With home /home/ana, the line XDG_MUSIC_DIR="$HOME/Tunes" gives the value $HOME/Tunes,
        // and cutting five characters leaves /Tunes. relative_path() then drops the slash; with
        // it, the path would count as absolute and replace the home folder instead of extending
        // it.
        if (value.rfind("$HOME", 0) == 0)
            return directories.home / fs::path(value.substr(5)).relative_path();
        // A value that is neither under $HOME nor absolute is passed over and the search goes on.
        if (fs::path(value).is_absolute())
            return fs::path(value);
    }
    return directories.home / fallback;
}

// The numbers the front end's path API sends for its base directories.
std::optional<fs::path> base_directory(AppHandle& app, std::uint32_t directory) {
    const auto& dirs = app.directories();
    auto parent = [](const fs::path& path) { return path.parent_path(); };
    // The page sends these numbers, so a case must keep its number. No value means the number is
    // unknown or the folder cannot be determined; resolve_directory rejects both in the same
    // words.
    switch (directory) {
        case 1:
            return user_special_directory(dirs, "XDG_MUSIC_DIR", "Music");
        case 2:
            // Cases 2 to 5 give the parent of the folders that cases 13 to 16 give as they are.
            return parent(dirs.cache);
        case 3:
            return parent(dirs.roaming);
        case 4:
            return parent(dirs.local);
        case 5:
            return parent(dirs.local);
        case 6:
            return user_special_directory(dirs, "XDG_DOCUMENTS_DIR", "Documents");
        case 7:
            return user_special_directory(dirs, "XDG_DOWNLOAD_DIR", "Downloads");
        case 8:
            return user_special_directory(dirs, "XDG_PICTURES_DIR", "Pictures");
        case 9:
            return user_special_directory(dirs, "XDG_PUBLICSHARE_DIR", "Public");
        case 10:
            return user_special_directory(dirs, "XDG_VIDEOS_DIR", "Videos");
        case 11:
        case 19: {
            std::error_code error;
            // On Linux this link names the running executable, so the answer does not depend on
            // the current folder or on how the program was started. The error code keeps a failed
            // read from throwing.
            auto executable = fs::read_symlink("/proc/self/exe", error);
            if (error)
                return std::nullopt;
            return executable.parent_path();
        }
        case 12: {
            const char* temp = std::getenv("TMPDIR");
            // A TMPDIR that is set but empty counts as unset; otherwise the base would be an empty
            // path.
            return fs::path(temp && *temp ? temp : "/tmp");
        }
        case 13:
            return dirs.roaming;
        case 14:
            return dirs.roaming;
        case 15:
            return dirs.local;
        case 16:
            return dirs.cache;
        case 17:
            return dirs.local / "logs";
        case 18:
            return user_special_directory(dirs, "XDG_DESKTOP_DIR", "Desktop");
        case 20:
            return dirs.home.empty() ? std::nullopt
                                     : std::optional(dirs.home / ".local/share/fonts");
        case 21:
            return dirs.home.empty() ? std::nullopt : std::optional(dirs.home);
        case 22: {
            const char* runtime = std::getenv("XDG_RUNTIME_DIR");
            // There is no fallback here: an unset or relative value leaves the folder unknown.
            if (runtime && fs::path(runtime).is_absolute())
                return fs::path(runtime);
            return std::nullopt;
        }
        case 23:
            return user_special_directory(dirs, "XDG_TEMPLATES_DIR", "Templates");
        default:
            return std::nullopt;
    }
}

// Path questions from the page. Apart from resolve_directory and resolve, the commands work on the
// text of the path alone. No command checks that the path it answers with exists, and normalizing
// is lexical, so symbolic links are not followed.
class PathPlugin : public CommandPlugin {
public:
    PathPlugin() : CommandPlugin("path") {
        command("resolve_directory", [](AppHandle& app, Invoke& invoke) {
            auto directory = read_argument<std::uint32_t>(invoke, "directory");
            if (rejected(invoke, directory))
                return;
            auto path = read_optional_argument<std::string>(invoke, "path");
            if (rejected(invoke, path))
                return;
            auto base = base_directory(app, *directory);
            if (!base) {
                invoke.resolver.reject("unknown path");
                return;
            }
            fs::path resolved = *base;
            // An empty path is treated like a missing one, because appending an empty path would
            // add a trailing slash to the base.
            if (*path && !(*path)->empty())
                resolved /= fs::path(**path);
            invoke.resolver.resolve(resolved.lexically_normal().string());
        });
        command("basename", [](AppHandle&, Invoke& invoke) {
            auto path = read_argument<std::string>(invoke, "path");
            if (rejected(invoke, path))
                return;
            auto ext = read_optional_argument<std::string>(invoke, "ext");
            if (rejected(invoke, ext))
                return;
            std::string name = fs::path(*path).filename().string();
            // An empty path and "/" have no last component, and the dot entries name a folder only
            // by its position, so neither kind has a name to give.
            if (name.empty() || name == "." || name == "..") {
                invoke.resolver.reject("Couldn't get the basename");
                return;
            }
            // The ending is cut exactly as given, dot included: "notes.txt" with ".txt" shrinks
            // from 9 characters to 5, "notes". The size test keeps a name that is nothing but the
            // ending, so ".txt" stays ".txt" and is not answered as an empty string.
            if (*ext && name.size() > (*ext)->size() && name.ends_with(**ext))
                name.resize(name.size() - (*ext)->size());
            invoke.resolver.resolve(name);
        });
        command("dirname", [](AppHandle&, Invoke& invoke) {
            auto path = read_argument<std::string>(invoke, "path");
            if (rejected(invoke, path))
                return;
            fs::path given(*path);
            // An empty path and the root have no parent. "/a" gives "/", while a bare name such as
            // "notes" gives an empty string.
            if (!given.has_relative_path() || given.parent_path() == given) {
                invoke.resolver.reject("Couldn't get the parent directory");
                return;
            }
            invoke.resolver.resolve(given.parent_path().string());
        });
        command("extname", [](AppHandle&, Invoke& invoke) {
            auto path = read_argument<std::string>(invoke, "path");
            if (rejected(invoke, path))
                return;
            std::string extension = fs::path(*path).extension().string();
            // The extension comes with its dot, so fewer than two characters means there is none
            // ("notes", ".profile") or only a dot ("notes."). "a.tar.gz" gives "gz", the last part
            // alone.
            if (extension.size() < 2) {
                invoke.resolver.reject("Couldn't get the extension of the file");
                return;
            }
            invoke.resolver.resolve(extension.substr(1));
        });
        command("is_absolute", [](AppHandle&, Invoke& invoke) {
            auto path = read_argument<std::string>(invoke, "path");
            if (rejected(invoke, path))
                return;
            invoke.resolver.resolve(fs::path(*path).is_absolute());
        });
        command("join", [](AppHandle&, Invoke& invoke) {
            auto paths = read_argument<std::vector<std::string>>(invoke, "paths");
            if (rejected(invoke, paths))
                return;
            fs::path joined;
            for (const auto& part : *paths)
                joined /= part;
            // Normalizing comes after all parts are joined, so that a ".." can cancel an earlier
            // part: "a", "..", "b" gives "b".
            invoke.resolver.resolve(joined.lexically_normal().string());
        });
        command("normalize", [](AppHandle&, Invoke& invoke) {
            auto path = read_argument<std::string>(invoke, "path");
            if (rejected(invoke, path))
                return;
            std::string normal = fs::path(*path).lexically_normal().string();
            // An empty path is the one input that normalizes to nothing; "a/.." already comes out
            // as ".".
            invoke.resolver.resolve(normal.empty() ? std::string(".") : normal);
        });
        command("resolve", [](AppHandle&, Invoke& invoke) {
            auto paths = read_argument<std::vector<std::string>>(invoke, "paths");
            if (rejected(invoke, paths))
                return;
            std::error_code error;
            fs::path resolved = fs::current_path(error);
            // An absolute part discards what was gathered before it. From /work, the parts "a",
            // "/b" and "../c" go through /work/a, /b and /b/../c to the answer /c.
            for (const auto& part : *paths)
                resolved /= part;
            invoke.resolver.resolve(resolved.lexically_normal().string());
        });
    }
};

// Tells the page about the program it runs in, mostly from the package information the application
// supplied, and keeps its application-level listeners on the shared event bus.
class AppPlugin : public CommandPlugin {
public:
    AppPlugin() : CommandPlugin("app") {
        command("version", [](AppHandle& app, Invoke& invoke) {
            invoke.resolver.resolve(app.package().version);
        });
        command("name", [](AppHandle& app, Invoke& invoke) {
            invoke.resolver.resolve(app.package().product_name);
        });
        command("identifier", [](AppHandle& app, Invoke& invoke) {
            invoke.resolver.resolve(app.package().identifier);
        });
        command("framework_version", [](AppHandle&, Invoke& invoke) {
            invoke.resolver.resolve(std::string(framework_version));
        });
        // An unpackaged build: no installer bundle kind.
        command("bundle_type",
                [](AppHandle&, Invoke& invoke) { invoke.resolver.resolve(nullptr); });
        command("supports_multiple_windows",
                [](AppHandle&, Invoke& invoke) { invoke.resolver.resolve(true); });
        // Application-level events such as a phone's back button; a desktop has none to raise, so
        // the listener is kept and simply never called.
        command("register_listener", [](AppHandle& app, Invoke& invoke) {
            auto event = read_argument<std::string>(invoke, "event");
            if (rejected(invoke, event))
                return;
            auto handler = read_argument<std::int64_t>(invoke, "handler");
            if (rejected(invoke, handler))
                return;
            // The prefix keeps these names apart from ordinary events: "back" is stored as
            // "app:back", which an emission of plain "back" does not reach. The colon is allowed
            // in event names, so the prefixed name still passes the check.
            auto id =
                app.events().listen("app:" + *event, invoke.window_label, std::nullopt, *handler);
            if (rejected(invoke, id))
                return;
            invoke.resolver.resolve(*id);
        });
        command("remove_listener", [](AppHandle& app, Invoke& invoke) {
            auto event = read_argument<std::string>(invoke, "event");
            if (rejected(invoke, event))
                return;
            auto id = read_argument<std::uint32_t>(invoke, "id");
            if (rejected(invoke, id))
                return;
            // The prefix must be the same as at registration, since the bus removes a listener
            // only when both name and id match.
            app.events().unlisten("app:" + *event, *id);
            invoke.resolver.resolve(nullptr);
        });
    }
};

// Lets a page release something the host holds for it under a numeric id.
class ResourcesPlugin : public CommandPlugin {
public:
    ResourcesPlugin() : CommandPlugin("resources") {
        command("close", [](AppHandle& app, Invoke& invoke) {
            auto rid = read_argument<std::uint32_t>(invoke, "rid");
            if (rejected(invoke, rid))
                return;
            auto table = app.managed().get<ResourceTable>();
            // With no table in the managed state no id can be valid, so that case gets the same
            // answer as an id the table does not close.
            if (!table || !table->close(*rid)) {
                invoke.resolver.reject("resource id " + std::to_string(*rid) + " is invalid");
                return;
            }
            invoke.resolver.resolve(nullptr);
        });
    }
};

}  // namespace

// The factories hand each plugin to the caller, who owns it, as a plain Plugin, so the concrete
// classes stay private to this source.
std::unique_ptr<Plugin> make_event_plugin() {
    return std::make_unique<EventPlugin>();
}
std::unique_ptr<Plugin> make_path_plugin() {
    return std::make_unique<PathPlugin>();
}
std::unique_ptr<Plugin> make_app_plugin() {
    return std::make_unique<AppPlugin>();
}
std::unique_ptr<Plugin> make_resources_plugin() {
    return std::make_unique<ResourcesPlugin>();
}

}  // namespace tessellarium
