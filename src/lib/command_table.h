#pragma once

#include <span>
#include <string_view>

#include "framework/app_handle.h"
#include "framework/invoke.h"
#include "framework/runtime.h"

namespace tessellarium {

// The program's one table of application commands. A synchronous body runs on the main thread
// inside the dispatch and answers before it returns; an asynchronous body becomes a detached task
// on the async runtime that owns the whole call and answers it once.
enum class CommandKind { sync, async };

using SyncCommandBody = void (*)(AppHandle& app, Invoke& invoke);
using AsyncCommandBody = Task<void> (*)(AppHandle& app, Invoke invoke);

struct CommandEntry {
    std::string_view name;
    CommandKind kind;
    SyncCommandBody sync_body = nullptr;
    AsyncCommandBody async_body = nullptr;
};

// The table, sorted by name (byte order).
std::span<const CommandEntry> command_table();

// Exact, case-sensitive lookup of the whole name; no allocation.
const CommandEntry* find_command(std::span<const CommandEntry> table, std::string_view name);

// Runs a known command and returns true; returns false for any other name without answering, and
// the framework answers "Command {name} not found".
bool dispatch_from_table(std::span<const CommandEntry> table, AppHandle& app, Invoke& invoke);
bool dispatch_command(AppHandle& app, Invoke& invoke);

}  // namespace tessellarium
