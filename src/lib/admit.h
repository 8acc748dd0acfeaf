#pragma once

#include <functional>
#include <memory>

#include "framework/app_handle.h"
#include "gate/ipc_gate.h"

namespace tessellarium {

// The dispatcher as admission holds it: shared, so that deferred calls can still reach it.
using Dispatcher = std::function<bool(AppHandle& app, Invoke& invoke)>;
using DispatcherHandle = std::shared_ptr<const Dispatcher>;

// The invoke handler: with the gate open the call goes to the dispatcher at once; with it held the
// four own-storage entry commands are answered "busy" and every other call waits in a task.
// Returns false only when the dispatcher does not know the command (the framework then answers
// "Command {name} not found").
bool admit_invoke(AppHandle& app, Invoke& invoke, const DispatcherHandle& dispatcher,
                  IpcGate& gate = ipc_gate());

// Polls the gate flag every 50 ms on the async runtime, then posts the call to the main thread.
Task<void> wait_for_gate(AppHandle& app, Invoke invoke, DispatcherHandle dispatcher, IpcGate& gate);

// On the main thread: defers again if the gate was taken meanwhile, otherwise dispatches.
void redispatch_on_main(AppHandle& app, Invoke invoke, DispatcherHandle dispatcher, IpcGate& gate);

}  // namespace tessellarium
