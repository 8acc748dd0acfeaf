/*
 * Ties the bridge service to the app: the four commands unpack an invoke, call the service and
 * turn its answer into a resolve or a reject. The service is made by the first caller of
 * `app_bridge` and lives in the app's managed state together with the shell it reports through. A
 * weak global reference to the latest service lets `bridge_shutdown` work without an app handle.
 */
#include "bridge/bridge_host.h"

#include <cstdlib>
#include <mutex>

#include "framework/arguments.h"
#include "gate/ipc_gate.h"

namespace tessellarium {

namespace {

class AppBridgeShell : public bridge::BridgeShell {
public:
    explicit AppBridgeShell(AppHandle& app) : app_(app) {}

    void emit_to_main(std::string_view event) override {
        // Sending an event never fails the bridge; a window that is gone just misses it.
        (void)app_.events().emit_to("main", event, nullptr);
    }
    bool ipc_gate_held() override { return tessellarium::ipc_gate_held(); }

private:
    AppHandle& app_;
};

// The order of the members matters: the service keeps a reference to `shell`, so the shell must be
// built before it and destroyed after it.
struct BridgeHostState {
    explicit BridgeHostState(AppHandle& app)
        : shell(app),
          service(std::make_shared<bridge::BridgeService>(app.runtime().io().get_executor(), shell,
                                                          folders(app))) {}
    ~BridgeHostState() { service->shutdown(); }

    static bridge::BridgeFolders folders(AppHandle& app) {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        // A relative XDG_RUNTIME_DIR counts as not set: "run/me" gives an empty folder, "/run/me"
        // is kept.
        std::filesystem::path runtime_folder =
            runtime != nullptr && std::filesystem::path(runtime).is_absolute() ? runtime : "";
        return bridge::BridgeFolders{app.directories().local, runtime_folder};
    }

    AppBridgeShell shell;
    std::shared_ptr<bridge::BridgeService> service;
};

// For the argument-less shutdown that the tray, exit and update restart call.
std::mutex latest_mutex;
// Weak, so this global does not keep a service alive after its app is gone; `lock` then gives null
// and a shutdown does nothing.
std::weak_ptr<bridge::BridgeService> latest_service;

void answer(const Resolver& resolver, bridge::BridgeAnswer answer) {
    if (answer.error)
        resolver.reject(*answer.error);
    else
        resolver.resolve(nlohmann::json(std::move(answer.value)));
}

}  // namespace

std::shared_ptr<bridge::BridgeService> app_bridge(AppHandle& app) {
    if (auto state = app.managed().get<BridgeHostState>())
        return state->service;
    app.managed().manage(std::make_shared<BridgeHostState>(app));
    // Read back from the managed state, so the service returned is the one that later calls will
    // find.
    auto service = app.managed().get<BridgeHostState>()->service;
    std::lock_guard lock(latest_mutex);
    latest_service = service;
    return service;
}

void bridge_shutdown() {
    std::shared_ptr<bridge::BridgeService> service;
    {
        // The lock covers only the copying of the pointer. The shared pointer then keeps the
        // service alive through its shutdown, which runs outside the lock.
        std::lock_guard lock(latest_mutex);
        service = latest_service.lock();
    }
    if (service)
        service->shutdown();
}

void start_bridge_startup_probe(AppHandle& app) {
    auto pointer_path = bridge::bridge_pointer_path(app.directories().local);
    if (!pointer_path)
        return;
    // The lambda captures nothing and takes its values as parameters on purpose: parameters are
    // kept in the coroutine's frame, while captures would die with the temporary lambda at the
    // first suspension.
    app.runtime().spawn([](std::shared_ptr<bridge::BridgeService> service,
                           std::filesystem::path path) -> Task<void> {
        co_await service->startup_probe(std::move(path));
    }(app_bridge(app), *pointer_path));
}

Task<void> bridge_start(AppHandle& app, Invoke invoke) {
    auto service = app_bridge(app);
    answer(invoke.resolver, co_await service->start(invoke.window_label));
}

Task<void> bridge_stop(AppHandle& app, Invoke invoke) {
    auto service = app_bridge(app);
    answer(invoke.resolver, co_await service->stop(invoke.window_label));
}

Task<void> bridge_take(AppHandle& app, Invoke invoke) {
    // Requests go out as finished JSON text instead of a JSON value, since parsing them into one
    // would sort their keys and rewrite the client's params.
    auto taken = app_bridge(app)->take(invoke.window_label);
    if (taken.error)
        invoke.resolver.reject(*taken.error);
    else
        invoke.resolver.answer(
            Reply{Reply::Kind::json, nullptr, {}, {}, bridge::take_answer_text(taken.requests)});
    co_return;
}

Task<void> bridge_reply(AppHandle& app, Invoke invoke) {
    // The window check comes before the arguments are read: another window learns nothing else.
    if (invoke.window_label != "main") {
        invoke.resolver.reject("forbidden");
        co_return;
    }
    // Arguments are read in order and the first that fails rejects with the reader's own message;
    // `json` is not looked at when `id` is bad.
    auto id = read_argument<std::string>(invoke, "id");
    if (!id) {
        invoke.resolver.reject(id.error());
        co_return;
    }
    auto json = read_argument<std::string>(invoke, "json");
    if (!json) {
        invoke.resolver.reject(json.error());
        co_return;
    }
    answer(invoke.resolver, app_bridge(app)->reply(invoke.window_label, *id, std::move(*json)));
}

}  // namespace tessellarium
