#pragma once

#include <optional>
#include <string>

#include "framework/app_handle.h"
#include "framework/invoke.h"
#include "framework/runtime.h"
#include "gate/ipc_gate.h"
#include "shell_gate/shell.h"

namespace tessellarium {

namespace shell_gate {

// The open task of `open_url` once its checks passed: counted as a native dialog, the hand-off
// time recorded under the gate lock, the received text handed to the desktop. "failed" when the
// desktop refuses it.
Status open_url_now(Shell& shell, IpcGate& gate, const std::string& url);

// The checks of `open_url` before anything opens: "bad-url" unless the text parses as an http,
// https, mailto, tel or sms link and no program is named.
Status check_open_url(const std::string& url, const std::optional<std::string>& with);

}  // namespace shell_gate

Task<void> open_url(AppHandle& app, Invoke invoke);
Task<void> reveal_item_in_dir(AppHandle& app, Invoke invoke);

}  // namespace tessellarium
