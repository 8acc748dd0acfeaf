#include <unistd.h>

#include <vector>

#include "desktop_linux/linux_desktop.h"
#include "framework/arguments.h"
#include "framework/command_plugin.h"

namespace tessellarium {

namespace {

class ProcessPlugin final : public CommandPlugin {
public:
    ProcessPlugin() : CommandPlugin("process") {
        command("exit", [](AppHandle& app, Invoke& invoke) {
            auto code = read_optional_argument<int>(invoke, "code");
            if (!code)
                return (void)invoke.resolver.reject(code.error());
            invoke.resolver.resolve(nullptr);
            app.exit(code->value_or(0));
        });
        command("restart", [](AppHandle& app, Invoke& invoke) {
            // The same program with the same arguments. The lock file and the instance socket
            // close on exec, so the new process becomes the first instance again.
            std::vector<std::string> arguments = app.arguments();
            std::vector<char*> argv;
            for (auto& argument : arguments)
                argv.push_back(argument.data());
            argv.push_back(nullptr);
            ::execv("/proc/self/exe", argv.data());
            invoke.resolver.reject("could not restart the program");
        });
    }
};

class LinuxUpdaterPlugin final : public CommandPlugin {
public:
    LinuxUpdaterPlugin() : CommandPlugin("updater") {
        for (const char* name : {"download", "install", "download_and_install"}) {
            command(name, [](AppHandle&, Invoke& invoke) {
                invoke.resolver.reject(
                    "Updates of the Linux package are installed by the system's package "
                    "manager.");
            });
        }
    }
};

}  // namespace

std::unique_ptr<Plugin> make_process_plugin() {
    return std::make_unique<ProcessPlugin>();
}

std::unique_ptr<Plugin> make_linux_updater_plugin() {
    return std::make_unique<LinuxUpdaterPlugin>();
}

}  // namespace tessellarium
