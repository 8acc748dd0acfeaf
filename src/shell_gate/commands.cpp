/*
 * Runs the two commands that hand something to the desktop: opening a link and showing an item in
 * its folder. Both read their arguments, then require the main window, then act, and they reject
 * with the first failure. Opening runs as a blocking task whose reply is passed on, while
 * revealing runs directly in the coroutine.
 */
#include "shell_gate/commands.h"

#include "framework/arguments.h"

namespace tessellarium {

namespace shell_gate {

// The program name is tested for presence, not content, so even an empty string is refused.
Status check_open_url(const std::string& url, const std::optional<std::string>& with) {
    if (with || !is_openable_url(url))
        return fail("bad-url");
    return ok();
}

// The gate is told before the shell is called, so it already counts the dialog while open_uri
// runs. Leaving comes before the result is examined, so a refused open lowers the count too.
Status open_url_now(Shell& shell, IpcGate& gate, const std::string& url) {
    gate.enter_native_dialog();
    gate.record_url_open();
    auto opened = shell.open_uri(url);
    gate.leave_native_dialog();
    if (!opened)
        return fail("failed");
    return ok();
}

}  // namespace shell_gate

Task<void> open_url(AppHandle& app, Invoke invoke) {
    auto url = read_argument<std::string>(invoke, "url");
    if (!url) {
        invoke.resolver.reject(url.error());
        co_return;
    }
    auto with = read_optional_argument<std::string>(invoke, "with");
    if (!with) {
        invoke.resolver.reject(with.error());
        co_return;
    }
    if (auto main = ensure_main_window(invoke.window_label); !main) {
        invoke.resolver.reject(main.error());
        co_return;
    }
    // The outer result of with only says that the argument could be read; *with is the optional
    // program name itself.
    if (auto checked = shell_gate::check_open_url(*url, *with); !checked) {
        invoke.resolver.reject(checked.error());
        co_return;
    }
    // The job takes over the text, so it does not refer to a local of this coroutine.
    auto job = [url = std::move(*url)] {
        auto done = shell_gate::open_url_now(shell_gate::desktop_shell(), ipc_gate(), url);
        return done ? Reply::from_json(nullptr) : Reply::from_error(done.error());
    };
    auto opened = co_await app.runtime().blocking(std::move(job));
    // "io" means that the task gave no reply at all; a refused open arrives as an error reply
    // inside opened.
    if (!opened)
        invoke.resolver.reject("io");
    else
        invoke.resolver.answer(std::move(*opened));
}

Task<void> reveal_item_in_dir(AppHandle&, Invoke invoke) {
    auto path = read_argument<std::string>(invoke, "path");
    if (!path) {
        invoke.resolver.reject(path.error());
        co_return;
    }
    if (auto main = ensure_main_window(invoke.window_label); !main) {
        invoke.resolver.reject(main.error());
        co_return;
    }
    if (!shell_gate::reveal_paths_in_folder(shell_gate::desktop_shell(), *path))
        invoke.resolver.reject("failed");
    else
        invoke.resolver.resolve(nullptr);
}

}  // namespace tessellarium
