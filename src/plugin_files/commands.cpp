/*
 * Each command runs in the same steps: refuse a window other than the main one, check what input
 * it takes, build a PluginFileStore for the plugins root, then pass a job that owns its data to
 * answer_blocking. The checking helpers that take the invoke reject it themselves, so a command
 * that gets true or an empty optional from them just ends. The job returns a Reply, which
 * answer_blocking hands to the resolver once the pool is done.
 */
#include "plugin_files/commands.h"

#include "framework/arguments.h"
#include "gate/ipc_gate.h"
#include "plugin_files/plugin_files.h"
#include "shell_gate/shell.h"

namespace tessellarium {

namespace {

using plugin_files::PluginFileStore;

// True means the invoke has been rejected already, so the caller must return without answering
// again.
bool reject_unless_main(const Invoke& invoke) {
    if (auto main = ensure_main_window(invoke.window_label); !main) {
        invoke.resolver.reject(main.error());
        return true;
    }
    return false;
}

// Allows bytes 32 to 126 and the tab; the UTF-8 bytes of an accented letter, such as 0xC3 0xA9,
// fail. Empty text passes here and is refused by the later checks.
bool is_visible_ascii(std::string_view text) {
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (!((byte >= 32 && byte <= 126) || byte == '\t'))
            return false;
    }
    return true;
}

// The plugins root, or none when the local data folder is not known.
std::optional<PluginFileStore> store_of(AppHandle& app) {
    if (app.directories().local.empty())
        return std::nullopt;
    return PluginFileStore(app.directories().local / "plugins");
}

// The resolver and job are taken by value, so the coroutine frame holds them across the wait; app
// is only a reference and must outlive it.
template <class Job>
Task<void> answer_blocking(AppHandle& app, Resolver resolver, Job job) {
    auto result = co_await app.runtime().blocking(std::move(job));
    // No result means the job gave no Reply at all; a failure the job itself noticed arrives as an
    // error Reply below.
    if (!result) {
        resolver.reject("io");
        co_return;
    }
    resolver.answer(std::move(*result));
}

// Success carries no data, so it is answered with a JSON null.
Reply reply_of(const Status& status) {
    return status ? Reply::from_json(nullptr) : Reply::from_error(status.error());
}

// Reads `store` (and `name` when asked) in the order the read and delete commands check them.
struct NamedFile {
    PluginFileStore store;
    std::string folder;
    std::string name;
};

std::optional<NamedFile> read_named_file(AppHandle& app, const Invoke& invoke) {
    auto store_word = read_argument<std::string>(invoke, "store");
    if (!store_word) {
        invoke.resolver.reject(store_word.error());
        return std::nullopt;
    }
    auto name = read_argument<std::string>(invoke, "name");
    if (!name) {
        invoke.resolver.reject(name.error());
        return std::nullopt;
    }
    // The name is judged before the store word, so an unknown store with the name "a/b" is
    // answered "bad-name".
    if (!plugin_files::is_valid_file_name(*name)) {
        invoke.resolver.reject("bad-name");
        return std::nullopt;
    }
    auto folder = plugin_files::store_folder(*store_word);
    if (!folder) {
        invoke.resolver.reject("bad-store");
        return std::nullopt;
    }
    auto store = store_of(app);
    if (!store) {
        invoke.resolver.reject("io");
        return std::nullopt;
    }
    return NamedFile{std::move(*store), std::string(*folder), std::move(*name)};
}

// Makes the same checks as read_named_file without the name; the pair holds the store and its
// folder.
std::optional<std::pair<PluginFileStore, std::string>> read_store(AppHandle& app,
                                                                  const Invoke& invoke) {
    auto store_word = read_argument<std::string>(invoke, "store");
    if (!store_word) {
        invoke.resolver.reject(store_word.error());
        return std::nullopt;
    }
    auto folder = plugin_files::store_folder(*store_word);
    if (!folder) {
        invoke.resolver.reject("bad-store");
        return std::nullopt;
    }
    auto store = store_of(app);
    if (!store) {
        invoke.resolver.reject("io");
        return std::nullopt;
    }
    return std::pair(std::move(*store), std::string(*folder));
}

}  // namespace

Task<void> plugin_files_list(AppHandle& app, Invoke invoke) {
    if (reject_unless_main(invoke))
        co_return;
    auto store = read_store(app, invoke);
    if (!store)
        co_return;
    // The job owns its store and folder, as it runs on the pool, apart from this coroutine's
    // locals.
    auto job = [store = std::move(*store)] {
        auto names = store.first.list(store.second);
        return names ? Reply::from_json(*names) : Reply::from_error(names.error());
    };
    co_await answer_blocking(app, invoke.resolver, std::move(job));
}

Task<void> plugin_file_read(AppHandle& app, Invoke invoke) {
    if (reject_unless_main(invoke))
        co_return;
    auto file = read_named_file(app, invoke);
    if (!file)
        co_return;
    auto job = [file = std::move(*file)] {
        auto bytes = file.store.read(file.folder, file.name);
        return bytes ? Reply::from_bytes(std::move(*bytes)) : Reply::from_error(bytes.error());
    };
    co_await answer_blocking(app, invoke.resolver, std::move(job));
}

Task<void> plugin_file_write(AppHandle& app, Invoke invoke) {
    if (reject_unless_main(invoke))
        co_return;
    // The payload is the file itself, so store and name come in headers.
    auto store_word = invoke.headers.get("x-plugin-store");
    if (!store_word || !is_visible_ascii(*store_word)) {
        invoke.resolver.reject("bad-store");
        co_return;
    }
    auto name = invoke.headers.get("x-plugin-name");
    if (!name || !is_visible_ascii(*name)) {
        invoke.resolver.reject("bad-name");
        co_return;
    }
    // The store word is settled before the full name rule: an unknown store with the name "a/b"
    // gives "bad-store" here, unlike in read_named_file.
    auto folder = plugin_files::store_folder(*store_word);
    if (!folder) {
        invoke.resolver.reject("bad-store");
        co_return;
    }
    auto store = store_of(app);
    if (!store) {
        invoke.resolver.reject("io");
        co_return;
    }
    if (!plugin_files::is_valid_file_name(*name)) {
        invoke.resolver.reject("bad-name");
        co_return;
    }
    auto* bytes = std::get_if<Bytes>(&invoke.payload);
    if (!bytes) {
        invoke.resolver.reject("io");
        co_return;
    }
    // The bytes are moved out of the payload rather than copied; folder and name become strings
    // the job owns.
    auto job = [store = std::move(*store), folder = std::string(*folder), name = std::string(*name),
                bytes = std::move(*bytes)] { return reply_of(store.write(folder, name, bytes)); };
    co_await answer_blocking(app, invoke.resolver, std::move(job));
}

Task<void> plugin_file_delete(AppHandle& app, Invoke invoke) {
    if (reject_unless_main(invoke))
        co_return;
    auto file = read_named_file(app, invoke);
    if (!file)
        co_return;
    auto job = [file = std::move(*file)] {
        return reply_of(file.store.remove(file.folder, file.name));
    };
    co_await answer_blocking(app, invoke.resolver, std::move(job));
}

Task<void> plugin_files_clear(AppHandle& app, Invoke invoke) {
    if (reject_unless_main(invoke))
        co_return;
    auto store = read_store(app, invoke);
    if (!store)
        co_return;
    auto job = [store = std::move(*store)] { return reply_of(store.first.clear(store.second)); };
    co_await answer_blocking(app, invoke.resolver, std::move(job));
}

Task<void> plugin_files_reveal(AppHandle& app, Invoke invoke) {
    if (reject_unless_main(invoke))
        co_return;
    auto store = store_of(app);
    if (!store) {
        invoke.resolver.reject("io");
        co_return;
    }
    // Takes only the root, the parent of both store folders, so this command needs no arguments.
    auto job = [root = store->root()]() -> Reply {
        std::error_code error;
        // Nothing may have been written yet, and the folder must exist before the shell can show
        // it.
        std::filesystem::create_directories(root, error);
        if (error)
            return Reply::from_error(plugin_files::store_error_word(error));
        if (!shell_gate::reveal_paths_in_folder(shell_gate::desktop_shell(), root))
            return Reply::from_error("io");
        return Reply::from_json(nullptr);
    };
    co_await answer_blocking(app, invoke.resolver, std::move(job));
}

}  // namespace tessellarium
