#include "lib/command_table.h"

#include <algorithm>
#include <array>

#include "capture_block/capture_block.h"
#include "file_types/file_types.h"
#include "file_types/opened_file.h"
#include "global_shortcut/global_shortcut.h"
#include "launch/handoff.h"
#include "lib/test_commands.h"
#include "login_start/login_start.h"
#include "title_bar/title_bar.h"
#include "tray/tray.h"
#include "updates/restart_marker.h"
#include "vedud/vedud_window.h"

namespace tessellarium {

namespace {

// Each row names its body directly: the body of a command is found from its name in one step.
// Rows stay sorted by name. Bodies land here with the areas that own them.
constexpr auto table = std::to_array<CommandEntry>({
    {"autostart_enabled", CommandKind::sync, autostart_enabled, nullptr},
    {"can_self_update", CommandKind::sync, can_self_update, nullptr},
    {"finish_login_start", CommandKind::sync, finish_login_start, nullptr},
    {"is_scoop_install", CommandKind::sync, is_scoop_install, nullptr},
    {"markdown_assoc_claim", CommandKind::async, nullptr, markdown_assoc_claim},
    {"markdown_assoc_open_os_settings", CommandKind::async, nullptr,
     markdown_assoc_open_os_settings},
    {"markdown_assoc_status", CommandKind::async, nullptr, markdown_assoc_status},
    {"prepare_update_restart", CommandKind::sync, prepare_update_restart, nullptr},
    {"read_opened_file", CommandKind::async, nullptr, read_opened_file_command},
    {"set_autostart", CommandKind::sync, set_autostart, nullptr},
    {"set_capture_block", CommandKind::sync, set_capture_block, nullptr},
    {"set_privacy_screen", CommandKind::sync, set_privacy_screen, nullptr},
    {"set_title_bar_colors", CommandKind::sync, set_title_bar_colors, nullptr},
    {"set_tray_mode", CommandKind::sync, set_tray_mode, nullptr},
    {"set_vedud_shortcut", CommandKind::sync, set_vedud_shortcut, nullptr},
    {"take_pending_opens", CommandKind::sync, take_pending_opens, nullptr},
#ifdef TESSELLARIUM_TEST_BUILD
    {"test_echo", CommandKind::sync, test_echo, nullptr},
    {"test_echo_async", CommandKind::async, nullptr, test_echo_async},
    {"test_framed", CommandKind::sync, test_framed, nullptr},
#endif
    {"text_assoc_claim", CommandKind::async, nullptr, text_assoc_claim},
    {"text_assoc_status", CommandKind::async, nullptr, text_assoc_status},
    {"updater_target_info", CommandKind::sync, updater_target_info, nullptr},
    {"vedud_dismiss", CommandKind::sync, vedud_dismiss, nullptr},
    {"~", CommandKind::sync, nullptr, nullptr},  // sentinel past every real name; never matched
});

}  // namespace

std::span<const CommandEntry> command_table() {
    return std::span(table.data(), table.size() - 1);
}

const CommandEntry* find_command(std::span<const CommandEntry> entries, std::string_view name) {
    auto found = std::lower_bound(
        entries.begin(), entries.end(), name,
        [](const CommandEntry& entry, std::string_view key) { return entry.name < key; });
    if (found == entries.end() || found->name != name)
        return nullptr;
    return &*found;
}

bool dispatch_from_table(std::span<const CommandEntry> entries, AppHandle& app, Invoke& invoke) {
    const CommandEntry* entry = find_command(entries, invoke.command);
    if (!entry)
        return false;
    if (entry->kind == CommandKind::sync)
        entry->sync_body(app, invoke);
    else
        app.runtime().spawn(entry->async_body(app, std::move(invoke)));
    return true;
}

bool dispatch_command(AppHandle& app, Invoke& invoke) {
    return dispatch_from_table(command_table(), app, invoke);
}

}  // namespace tessellarium
