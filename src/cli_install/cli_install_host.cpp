/*
 * Connects the installer to the app: folders and PATH are gathered first, then the file work runs
 * on the runtime's blocking pool or, for the start-up refresh, on a detached thread. Both commands
 * answer through `answer_from_blocking_pool`, which turns the result into JSON or an error word.
 */
#include "cli_install/cli_install_host.h"

#include <cstdlib>

#include "platform/threads.h"

namespace tessellarium {

namespace {

std::string path_variable() {
    const char* path = std::getenv("PATH");
    // A std::string must not be built from a null pointer, so an unset PATH becomes empty.
    return path != nullptr ? path : "";
}

template <class Work>
Task<void> answer_from_blocking_pool(AppHandle& app, Invoke invoke, Work work) {
    auto answered = co_await app.runtime().blocking(std::move(work));
    if (!answered) {
        invoke.resolver.reject("failed");
        co_return;
    }
    if (answered->error)
        invoke.resolver.reject(*answered->error);
    else
        invoke.resolver.resolve(nlohmann::json(cli_install::to_json(answered->status)));
}

}  // namespace

cli_install::CliFolders app_cli_folders(AppHandle& app) {
    std::error_code error;
    // An unreadable link leaves `resources` empty; `cli_paths` then gives nothing and the commands
    // answer "failed".
    std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    return cli_install::CliFolders{error ? std::filesystem::path() : executable.parent_path(),
                                   app.directories().local, app.directories().home};
}

bool start_cli_refresh_thread(AppHandle& app, std::string* error) {
    // The folders are captured by value, since the thread may outlive this call.
    auto started = platform::start_detached_thread("cli-refresh", [folders = app_cli_folders(app)] {
        cli_install::refresh_cli_install(folders);
    });
    if (!started.started && error != nullptr)
        *error = started.error;
    return started.started;
}

Task<void> cli_status(AppHandle& app, Invoke invoke) {
    auto work = [folders = app_cli_folders(app), path = path_variable()] {
        return cli_install::cli_status(folders, path);
    };
    co_await answer_from_blocking_pool(app, std::move(invoke), std::move(work));
}

Task<void> install_cli(AppHandle& app, Invoke invoke) {
    auto work = [folders = app_cli_folders(app), path = path_variable()] {
        return cli_install::install_cli(folders, path);
    };
    co_await answer_from_blocking_pool(app, std::move(invoke), std::move(work));
}

}  // namespace tessellarium
