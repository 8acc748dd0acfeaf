/*
 * Manages the desktop entry that starts the program at login. The functions that read or change
 * the setting build a fresh LoginRegistrar from the environment and the running executable, so
 * none is kept between calls. Commands read their arguments first, then act, then settle the
 * resolver once with a value or an error.
 */
#include "login_start/login_start.h"

#include <cstdlib>

#include "file_types/file_types.h"
#include "framework/arguments.h"
#include "lib/main_show.h"

namespace tessellarium {

namespace {

constexpr std::string_view identifier = "app.tessellarium";
constexpr std::string_view product_name = "Tessellarium";
// Where the install step puts the program (set by the build).
constexpr const char* installed_program_path = TESSELLARIUM_INSTALLED_PROGRAM;

}  // namespace

Result<LoginRegistrar> build_login_registrar(const EnvironmentLookup& environment) {
    auto running = own_executable_path();
    if (!running)
        return fail("could not read the path of the running program");
    std::string executable = autostart_program(*running, installed_program_path);
    std::filesystem::path config;
    // An empty or relative XDG_CONFIG_HOME is passed over and HOME is used. With HOME=/home/u the
    // entry becomes /home/u/.config/autostart/app.tessellarium.desktop.
    if (auto value = environment("XDG_CONFIG_HOME");
        value && !value->empty() && value->front() == '/')
        config = *value;
    else if (auto home = environment("HOME"); home && !home->empty())
        config = std::filesystem::path(*home) / ".config";
    else
        return fail("could not find the user's configuration folder");
    return LoginRegistrar(config / "autostart" / (std::string(identifier) + ".desktop"), executable,
                          std::string(product_name));
}

Result<LoginRegistrar> build_login_registrar() {
    return build_login_registrar([](std::string_view name) -> std::optional<std::string> {
        // The name is copied because getenv needs a terminating null, which a string_view does not
        // promise.
        const char* value = std::getenv(std::string(name).c_str());
        if (!value)
            return std::nullopt;
        return std::string(value);
    });
}

void reconcile_login_start() {
    auto registrar = build_login_registrar();
    if (!registrar)
        return;
    auto enabled = registrar->enabled();
    // A disabled entry or a failed read ends without a write, so starting the program never turns
    // the setting on.
    if (enabled && *enabled)
        (void)registrar->enable();
}

void autostart_enabled(AppHandle&, Invoke& invoke) {
    auto registrar = build_login_registrar();
    if (!registrar)
        return (void)invoke.resolver.resolve(false);
    // Failures answer false here and are not rejected, unlike in set_autostart.
    auto enabled = registrar->enabled();
    invoke.resolver.resolve(enabled ? *enabled : false);
}

void set_autostart(AppHandle&, Invoke& invoke) {
    auto enabled = read_argument<bool>(invoke, "enabled");
    if (!enabled)
        return (void)invoke.resolver.reject(enabled.error());
    auto registrar = build_login_registrar();
    if (!registrar)
        return (void)invoke.resolver.reject(registrar.error());
    Status changed = *enabled ? registrar->enable() : registrar->disable();
    if (!changed)
        return (void)invoke.resolver.reject(changed.error());
    // The answer is the state read back after the change. If that read fails, the requested value
    // is given, since the change itself succeeded.
    auto now = registrar->enabled();
    invoke.resolver.resolve(now ? *now : *enabled);
}

void finish_login_start(AppHandle& app, Invoke& invoke) {
    auto minimized = read_argument<bool>(invoke, "minimized");
    if (!minimized)
        return (void)invoke.resolver.reject(minimized.error());
    // Both arguments are read before the window is touched, so a malformed call shows nothing.
    auto tray = read_argument<bool>(invoke, "tray");
    if (!tray)
        return (void)invoke.resolver.reject(tray.error());
    show_main_window(
        app, *minimized ? ShowReason::login_settled_minimized : ShowReason::login_settled, *tray);
    invoke.resolver.resolve(nullptr);
}

}  // namespace tessellarium
