/*
 * Turns an open or save command into a native file dialog and grants what the user picked to the
 * file scopes. dialog_command validates the arguments and the calling window first, so a refused
 * call shows no dialog. It then hands run_dialog_task to the blocking pool, because showing a
 * dialog blocks its thread until the user answers. The grants are made before the path is
 * returned, so the caller can use the path as soon as it learns it.
 */
#include "dialog_plugin/dialog_commands.h"

#include "framework/json_reader.h"

#include <sys/stat.h>

#include "framework/arguments.h"
#include "gate/ipc_gate.h"

namespace tessellarium {

namespace dialog {

namespace fs = std::filesystem;

namespace {

Result<Filter> read_filter(const nlohmann::json& value) {
    if (!value.is_object())
        return fail("invalid type: " + describe_json_value(value) + ", expected struct Filter");
    Filter filter;
    // The flags tell a missing key from an empty value: {"name":"","extensions":[]} is accepted,
    // {"name":"M"} is refused.
    bool has_name = false;
    bool has_extensions = false;
    for (const auto& [key, item] : value.items()) {
        if (key == "name") {
            auto name = read_json<std::string>(item);
            if (!name)
                return name.failure();
            filter.name = std::move(*name);
            has_name = true;
        } else if (key == "extensions") {
            auto extensions = read_json<std::vector<std::string>>(item);
            if (!extensions)
                return extensions.failure();
            filter.extensions = std::move(*extensions);
            has_extensions = true;
        } else {
            return fail("unknown field `" + key + "`, expected `name` or `extensions`");
        }
    }
    // The name is checked first, so an empty object is reported as lacking name.
    if (!has_name)
        return missing_field("name");
    if (!has_extensions)
        return missing_field("extensions");
    return filter;
}

}  // namespace

// Open and save share this reader. With save set, directory and recursive fall through to the
// unknown field error.
Result<DialogOptions> read_dialog_options(const nlohmann::json& value, bool save) {
    if (!value.is_object())
        return invalid_type(value, save ? "struct SaveOptions" : "struct OpenOptions");
    DialogOptions options;
    for (const auto& [key, item] : value.items()) {
        if (key == "title") {
            auto title = read_json<std::optional<std::string>>(item);
            if (!title)
                return title.failure();
            options.title = std::move(*title);
        } else if (key == "filters") {
            if (!item.is_array())
                return invalid_type(item, "a sequence");
            for (const auto& entry : item) {
                // One bad filter fails the whole call; good ones keep the order in which they were
                // sent.
                auto filter = read_filter(entry);
                if (!filter)
                    return filter.failure();
                options.filters.push_back(std::move(*filter));
            }
        } else if (key == "defaultPath") {
            auto path = read_json<std::optional<std::string>>(item);
            if (!path)
                return path.failure();
            options.default_path = std::move(*path);
        } else if (!save && (key == "directory" || key == "recursive")) {
            auto flag = read_json<bool>(item);
            if (!flag)
                return flag.failure();
            (key == "directory" ? options.directory : options.recursive) = *flag;
        } else {
            return fail("unknown field `" + key + "`");
        }
    }
    return options;
}

// An existing folder becomes the starting folder as a whole; any other path is split into a folder
// and a proposed name.
void apply_default_path(const std::string& default_path, DialogRequest& request) {
    fs::path rebuilt;
    std::string unified = default_path;
    for (auto& c : unified) {
        if (c == '\\')
            c = '/';
    }
    // Rebuilding drops empty and "." parts, so "/notes/./a/" becomes "/notes/a". Without this a
    // trailing slash would leave the path with no file name. Parts named ".." are kept.
    for (const auto& component : fs::path(unified)) {
        if (component.empty() || component == ".")
            continue;
        rebuilt /= component;
    }
    struct stat info {};
    // stat follows symbolic links, so a link to a folder counts as a folder.
    if (::stat(rebuilt.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        request.starting_folder = rebuilt;
        return;
    }
    // A path ending in ".." names a folder, so it must not be proposed as a file name.
    bool has_name = rebuilt.has_filename() && rebuilt.filename() != "..";
    // "/notes/new/report.md" gives the folder /notes/new and the name report.md, even if that
    // folder does not exist. A bare "report.md" sets only the name.
    if (has_name && rebuilt.has_parent_path()) {
        request.proposed_name = rebuilt.filename().string();
        if (!rebuilt.parent_path().empty())
            request.starting_folder = rebuilt.parent_path();
    } else if (has_name) {
        request.proposed_name = rebuilt.filename().string();
    } else {
        request.starting_folder = rebuilt;
    }
}

Result<std::optional<std::string>> run_dialog_task(FileDialogs& dialogs, fs_plugin::FileScope* fs,
                                                   fs_plugin::FileScope* assets,
                                                   const DialogOptions& options, bool save) {
    DialogRequest request;
    // save wins over options.directory, so a save never turns into a folder pick.
    request.kind = save                ? DialogKind::save_file
                   : options.directory ? DialogKind::pick_folder
                                       : DialogKind::open_file;
    request.title = options.title;
    request.filters = options.filters;
    if (options.default_path)
        apply_default_path(*options.default_path, request);

    // Waits while the gate is held. The guard below gives the count back on every way out, and
    // because it lives until the end of the function the dialog still counts as open while the
    // grants are made.
    enter_native_dialog();
    struct Leave {
        ~Leave() { leave_native_dialog(); }
    } leave;
    auto picked = dialogs.show(request);
    // Cancelling is a success without a value, and nothing is granted.
    if (!picked)
        return std::optional<std::string>();
    // Tested before the first grant, so a failure leaves both scopes unchanged. A cancelled dialog
    // returns earlier and succeeds even without an asset scope.
    if (!picked->is_absolute() || !assets)
        return fail("failed");
    if (request.kind == DialogKind::pick_folder) {
        // The file scope may be absent and follows the caller's recursive flag; the asset scope
        // always gets the whole tree.
        if (fs)
            fs->allow_directory(*picked, options.recursive);
        assets->allow_directory(*picked, true);
    } else {
        if (fs) {
            fs->allow_file(*picked);
            // A save writes the sibling first and renames it over the chosen name, so a failed
            // write never leaves the chosen file half-written; the sibling needs the same grant.
            if (request.kind == DialogKind::save_file)
                fs->allow_file(
                    fs::path(picked->string() + std::string(fs_plugin::save_sibling_suffix)));
        }
        assets->allow_file(*picked);
    }
    return std::optional<std::string>(picked->string());
}

}  // namespace dialog

namespace {

Task<void> dialog_command(AppHandle& app, Invoke invoke, bool save) {
    auto raw = read_argument<nlohmann::json>(invoke, "options");
    if (!raw) {
        invoke.resolver.reject(raw.error());
        co_return;
    }
    // Parsing kept one of two equal keys; the text as sent shows whether there were two.
    if (auto twice = first_duplicate_key(invoke.raw_json_text())) {
        invoke.resolver.reject(
            argument_error(invoke.command, "options", "duplicate field `" + *twice + "`"));
        co_return;
    }
    auto options = dialog::read_dialog_options(*raw, save);
    if (!options) {
        invoke.resolver.reject(argument_error(invoke.command, "options", options.error()));
        co_return;
    }
    // Checked before the job exists, so a call from a refused window never reaches the dialog.
    if (auto main = ensure_main_window(invoke.window_label); !main) {
        invoke.resolver.reject(main.error());
        co_return;
    }
    // Any of the three may be null: without dialogs the job fails at once, without assets a pick
    // fails, and without fs_scope only that grant is skipped.
    auto dialogs = app.managed().get<dialog::FileDialogs>();
    auto fs_scope = app.managed().get<fs_plugin::FsScope>();
    auto assets = app.managed().get<fs_plugin::AssetScope>();
    // The job runs on another thread, so it owns its options and shares ownership of the services
    // while the dialog is open.
    auto job = [dialogs, fs_scope, assets, options = std::move(*options), save]() -> Reply {
        if (!dialogs)
            return Reply::from_error("failed");
        auto picked =
            dialog::run_dialog_task(*dialogs, fs_scope.get(), assets.get(), options, save);
        if (!picked)
            return Reply::from_error(picked.error());
        if (!picked->has_value())
            return Reply::from_json(nullptr);
        return Reply::from_json(**picked);
    };
    auto answer = co_await app.runtime().blocking(std::move(job));
    // An empty answer means the blocking call failed; errors from the dialog task arrive inside
    // the reply instead.
    if (!answer)
        invoke.resolver.reject("io");
    else
        invoke.resolver.answer(std::move(*answer));
}

}  // namespace

Task<void> open_dialog(AppHandle& app, Invoke invoke) {
    return dialog_command(app, std::move(invoke), false);
}

Task<void> save_dialog(AppHandle& app, Invoke invoke) {
    return dialog_command(app, std::move(invoke), true);
}

}  // namespace tessellarium
