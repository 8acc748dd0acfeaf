/*
 * Defers calls while the gate is held and dispatches them once it opens. A deferred call goes back
 * and forth between wait_for_gate and redispatch_on_main until a check on the main thread finds
 * the gate open. Each call waits in its own task, so nothing here keeps deferred calls in arrival
 * order.
 */
#include "lib/admit.h"

#include <array>
#include <string_view>

namespace tessellarium {

namespace {

bool refused_while_held(std::string_view command) {
    constexpr std::array<std::string_view, 4> entry_commands = {
        "own_storage_begin", "own_storage_adopt", "own_storage_ask_secret",
        "own_storage_restore_begin"};
    for (auto name : entry_commands) {
        if (command == name)
            return true;
    }
    return false;
}

// The deferral owns the call in a shared box: a post that fails drops it without an answer.
struct DeferredCall {
    Invoke invoke;
};

}  // namespace

bool admit_invoke(AppHandle& app, Invoke& invoke, const DispatcherHandle& dispatcher,
                  IpcGate& gate) {
    if (!gate.held())
        return (*dispatcher)(app, invoke);
    if (refused_while_held(invoke.command)) {
        invoke.resolver.reject("busy");
        return true;
    }
    // True means the call was taken over, not that the command exists; redispatch_on_main rejects
    // an unknown name later.
    app.runtime().spawn(wait_for_gate(app, std::move(invoke), dispatcher, gate));
    return true;
}

// The invoke and dispatcher come by value because the coroutine can outlive its caller; app and
// gate are references and must outlive the task.
Task<void> wait_for_gate(AppHandle& app, Invoke invoke, DispatcherHandle dispatcher,
                         IpcGate& gate) {
    while (gate.held())
        co_await app.runtime().sleep_for(std::chrono::milliseconds(50));
    auto call = std::make_shared<DeferredCall>(DeferredCall{std::move(invoke)});
    app.run_on_main_thread([&app, call, dispatcher = std::move(dispatcher), &gate]() mutable {
        redispatch_on_main(app, std::move(call->invoke), std::move(dispatcher), gate);
    });
}

void redispatch_on_main(AppHandle& app, Invoke invoke, DispatcherHandle dispatcher, IpcGate& gate) {
    if (gate.held()) {
        app.runtime().spawn(wait_for_gate(app, std::move(invoke), std::move(dispatcher), gate));
        return;
    }
    // Copied first, since the dispatcher may change or move from the invoke it is handed, and the
    // rejection needs both.
    Resolver resolver = invoke.resolver;
    std::string command = invoke.command;
    if (!(*dispatcher)(app, invoke))
        resolver.reject("Command " + command + " not found");
}

}  // namespace tessellarium
