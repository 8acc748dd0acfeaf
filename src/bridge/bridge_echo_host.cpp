// A bridge with a scripted front end instead of the app, for the client's tests and the
// benchmark: notes.create answers like the app does, every other method echoes its request.
// Runs until its standard input closes.

#include <cstdlib>
#include <iostream>
#include <string>

#include "bridge/bridge_test_support.h"

using namespace tessellarium::bridge;

namespace {

// Answers on the app's behalf. A reply for notes.create is built from the request's own markdown
// and tags, so a client can check that its text arrived: `bytes` is the markdown's length in
// bytes, not in characters.
std::optional<std::string> scripted_reply(const nlohmann::json& request) {
    if (request["method"] != "notes.create")
        return testing::echo_reply(request);
    // Atomic, so replies made at the same time on different threads still get different ids; the
    // first is "note-1".
    static std::atomic<int> next_note{1};
    const nlohmann::json& params = request["params"];
    std::string markdown = params.value("markdown", "");
    // The title is the first line without its leading '#' and spaces: "# Hello\nbody" gives
    // "Hello". With no newline, `find` gives npos and the whole text is taken.
    std::string title = markdown.substr(0, markdown.find('\n'));
    while (!title.empty() && (title.front() == '#' || title.front() == ' '))
        title.erase(0, 1);
    nlohmann::json result = {{"noteId", "note-" + std::to_string(next_note++)},
                             {"title", title},
                             {"tags", params.value("tags", nlohmann::json::array())},
                             {"folder", {{"id", nullptr}, {"path", ""}}},
                             {"rev", "0000000000000000"},
                             {"bytes", markdown.size()},
                             {"via", "app"}};
    return nlohmann::json{{"ok", true}, {"result", result}}.dump();
}

std::filesystem::path from_environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::filesystem::path(value) : std::filesystem::path();
}

}  // namespace

int main() {
    BridgeFolders folders{from_environment("XDG_DATA_HOME") / "app.tessellarium",
                          from_environment("XDG_RUNTIME_DIR")};
    testing::WorkerPool pool(4);
    testing::ScriptedFrontEnd front_end(scripted_reply);
    BridgeService service(pool.executor(), front_end, folders);
    // The front end and the service need each other: the service is built over the front end,
    // which then learns where to send its replies. This has to happen before the bridge starts.
    front_end.attach(service);
    BridgeAnswer answer = pool.run(service.start("main"));
    if (answer.error) {
        std::cerr << "bridge_echo_host: " << *answer.error << "\n";
        return 1;
    }
    // `std::endl` flushes, so a parent process reading this through a pipe sees the line at once.
    std::cout << "ready " << bridge_pointer_path(folders.local_data)->string() << std::endl;
    std::string ignored;
    while (std::getline(std::cin, ignored)) {
    }
    service.shutdown();
    front_end.detach();
    return 0;
}
