/*
 * Maps a command name from the web page to the function that runs it. The rows are fixed at
 * compile time and sorted by name, so a lookup is a binary search with no map to build at
 * start-up. A call enters through dispatch_command, is looked up in the span that command_table
 * hands out, and is then either run on the spot or spawned on the app's runtime, depending on the
 * row's kind. A name without a row yields false and leaves the invocation with the caller. New
 * rows have to go in at their sorted place, because the search relies on that order.
 */
#include "lib/command_table.h"

#include <algorithm>
#include <array>

#include "avif/decode_avif_command.h"
#include "backup_dest/commands.h"
#include "bridge/bridge_host.h"
#include "capture_block/capture_block.h"
#include "cli_install/cli_install_host.h"
#include "clip_fetch/clip_fetch_command.h"
#include "dialog_plugin/dialog_commands.h"
#include "file_types/file_types.h"
#include "file_types/opened_file.h"
#include "folder_scope/folder_scope.h"
#include "gate/markdown_path_commands.h"
#include "global_shortcut/global_shortcut.h"
#include "keystore_commands/keystore_command_bodies.h"
#include "launch/handoff.h"
#include "lib/test_commands.h"
#include "login_start/login_start.h"
#include "own_storage/commands.h"
#include "pasteboard/pasteboard_commands.h"
#include "plugin_files/commands.h"
#include "print/print_command.h"
#include "shell_gate/commands.h"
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
    {"backup_dest_abort", CommandKind::async, nullptr, backup_dest_abort},
    {"backup_dest_begin", CommandKind::async, nullptr, backup_dest_begin},
    {"backup_dest_chunk", CommandKind::async, nullptr, backup_dest_chunk},
    {"backup_dest_clear", CommandKind::async, nullptr, backup_dest_clear},
    {"backup_dest_delete", CommandKind::async, nullptr, backup_dest_delete},
    {"backup_dest_exists", CommandKind::async, nullptr, backup_dest_exists},
    {"backup_dest_finish", CommandKind::async, nullptr, backup_dest_finish},
    {"backup_dest_metered", CommandKind::async, nullptr, backup_dest_metered},
    {"backup_dest_pick", CommandKind::async, nullptr, backup_dest_pick},
    {"backup_dest_reveal", CommandKind::async, nullptr, backup_dest_reveal},
    {"backup_dest_status", CommandKind::async, nullptr, backup_dest_status},
    {"biometric_authenticate", CommandKind::async, nullptr, biometric_authenticate_command},
    {"biometric_available", CommandKind::async, nullptr, biometric_available_command},
    {"biometric_key_create", CommandKind::async, nullptr, biometric_key_create_command},
    {"biometric_key_delete", CommandKind::async, nullptr, biometric_key_delete_command},
    {"biometric_key_open", CommandKind::async, nullptr, biometric_key_open_command},
    {"biometric_tpm_missing", CommandKind::async, nullptr, biometric_tpm_missing_command},
    {"bridge_reply", CommandKind::async, nullptr, bridge_reply},
    {"bridge_start", CommandKind::async, nullptr, bridge_start},
    {"bridge_stop", CommandKind::async, nullptr, bridge_stop},
    {"bridge_take", CommandKind::async, nullptr, bridge_take},
    {"can_self_update", CommandKind::sync, can_self_update, nullptr},
    {"cli_status", CommandKind::async, nullptr, cli_status},
    {"clip_fetch", CommandKind::async, nullptr, clip_fetch_command},
    {"decode_avif", CommandKind::async, nullptr, decode_avif_command},
    {"device_key_create", CommandKind::async, nullptr, device_key_create_command},
    {"device_key_open", CommandKind::async, nullptr, device_key_open_command},
    {"finish_login_start", CommandKind::sync, finish_login_start, nullptr},
    {"forget_folder_scope", CommandKind::sync, forget_folder_scope, nullptr},
    {"grant_file_picture", CommandKind::async, nullptr, grant_file_picture},
    {"install_cli", CommandKind::async, nullptr, install_cli},
    {"is_scoop_install", CommandKind::sync, is_scoop_install, nullptr},
    {"markdown_assoc_claim", CommandKind::async, nullptr, markdown_assoc_claim},
    {"markdown_assoc_open_os_settings", CommandKind::async, nullptr,
     markdown_assoc_open_os_settings},
    {"markdown_assoc_status", CommandKind::async, nullptr, markdown_assoc_status},
    {"open_dialog", CommandKind::async, nullptr, open_dialog},
    {"open_url", CommandKind::async, nullptr, open_url},
    {"own_storage_adopt", CommandKind::async, nullptr, own_storage_adopt},
    {"own_storage_ask_secret", CommandKind::async, nullptr, own_storage_ask_secret},
    {"own_storage_begin", CommandKind::async, nullptr, own_storage_begin},
    {"own_storage_cancel", CommandKind::async, nullptr, own_storage_cancel},
    {"own_storage_commit", CommandKind::async, nullptr, own_storage_commit},
    {"own_storage_remove", CommandKind::async, nullptr, own_storage_remove},
    {"own_storage_request", CommandKind::async, nullptr, own_storage_request},
    {"own_storage_restore_begin", CommandKind::async, nullptr, own_storage_restore_begin},
    {"own_storage_restore_end", CommandKind::async, nullptr, own_storage_restore_end},
    {"own_storage_restore_request", CommandKind::async, nullptr, own_storage_restore_request},
    {"own_storage_status", CommandKind::async, nullptr, own_storage_status},
    {"pasteboard_copy_secret", CommandKind::async, nullptr, pasteboard_copy_secret},
    {"pasteboard_pictures", CommandKind::async, nullptr, pasteboard_pictures},
    {"plugin_file_delete", CommandKind::async, nullptr, plugin_file_delete},
    {"plugin_file_read", CommandKind::async, nullptr, plugin_file_read},
    {"plugin_file_write", CommandKind::async, nullptr, plugin_file_write},
    {"plugin_files_clear", CommandKind::async, nullptr, plugin_files_clear},
    {"plugin_files_list", CommandKind::async, nullptr, plugin_files_list},
    {"plugin_files_reveal", CommandKind::async, nullptr, plugin_files_reveal},
    {"prepare_update_restart", CommandKind::sync, prepare_update_restart, nullptr},
    {"print_html", CommandKind::async, nullptr, print_html_command},
    {"read_opened_file", CommandKind::async, nullptr, read_opened_file_command},
    {"reveal_item_in_dir", CommandKind::async, nullptr, reveal_item_in_dir},
    {"save_dialog", CommandKind::async, nullptr, save_dialog},
    {"set_autostart", CommandKind::sync, set_autostart, nullptr},
    {"set_capture_block", CommandKind::sync, set_capture_block, nullptr},
    {"set_privacy_screen", CommandKind::sync, set_privacy_screen, nullptr},
    {"set_title_bar_colors", CommandKind::sync, set_title_bar_colors, nullptr},
    {"set_tray_mode", CommandKind::sync, set_tray_mode, nullptr},
    {"set_vedud_shortcut", CommandKind::sync, set_vedud_shortcut, nullptr},
    {"take_pending_opens", CommandKind::sync, take_pending_opens, nullptr},
#ifdef TESSELLARIUM_TEST_BUILD
    {"test_command_calls", CommandKind::sync, test_command_calls, nullptr},
    {"test_echo", CommandKind::sync, test_echo, nullptr},
    {"test_echo_async", CommandKind::async, nullptr, test_echo_async},
    {"test_framed", CommandKind::sync, test_framed, nullptr},
    {"test_own_storage_reach", CommandKind::sync, test_own_storage_reach, nullptr},
#endif
    {"text_assoc_claim", CommandKind::async, nullptr, text_assoc_claim},
    {"text_assoc_status", CommandKind::async, nullptr, text_assoc_status},
    {"trash_markdown_file", CommandKind::async, nullptr, trash_markdown_file},
    {"updater_target_info", CommandKind::sync, updater_target_info, nullptr},
    {"vedud_dismiss", CommandKind::sync, vedud_dismiss, nullptr},
    {"~", CommandKind::sync, nullptr, nullptr},  // sentinel past every real name; never matched
});

}  // namespace

// Hands out the rows without the closing "~" row. That row has null for both bodies, so it must
// stay out of reach of the lookup: a call named "~" is then unknown like any other missing name.
// The row keeps its place at the end because "~" (0x7E) sorts after the lower-case letters that
// start the real names.
std::span<const CommandEntry> command_table() {
    // The size is taken from the array itself, so the span stays right whether or not the test
    // build adds its rows. The array has static storage, so the span and pointers into it stay
    // valid for the whole run.
    return std::span(table.data(), table.size() - 1);
}

// Works on any span sorted by name in ascending byte order, which lets the tests pass a small
// table of their own. On an unsorted span the binary search could miss a row that is present.
const CommandEntry* find_command(std::span<const CommandEntry> entries, std::string_view name) {
    // Finds the first row whose name is not less than the key. Looking up "open" stops at
    // "open_dialog", the first name that sorts after it, while "zzz" runs past "vedud_dismiss" to
    // the end.
    auto found = std::lower_bound(
        entries.begin(), entries.end(), name,
        [](const CommandEntry& entry, std::string_view key) { return entry.name < key; });
    // The end test has to come first, since the end iterator must not be dereferenced. The
    // equality test then turns a mere neighbour into a miss, as with "open" landing on
    // "open_dialog".
    if (found == entries.end() || found->name != name)
        return nullptr;
    // The pointer refers to the row inside the caller's storage and is valid for as long as that
    // storage is.
    return &*found;
}

// On true, an asynchronous call has been moved out of invoke, so the caller must not use it
// afterwards. On false, invoke is untouched and its resolver can still be used to answer. True
// says that a body was found and started, not that the command succeeded or has answered yet.
bool dispatch_from_table(std::span<const CommandEntry> entries, AppHandle& app, Invoke& invoke) {
    // The lookup reads invoke.command before any move. The resulting row belongs to the table and
    // not to the invocation, so it stays usable once invoke has been handed on.
    const CommandEntry* entry = find_command(entries, invoke.command);
    if (!entry)
        return false;
    // The kind alone decides which pointer is called, with no null check, so a row must fill the
    // body that matches its kind. The synchronous body borrows invoke by reference, while the
    // asynchronous one takes it by value, because the task may outlive this function and the
    // caller's object.
    if (entry->kind == CommandKind::sync)
        entry->sync_body(app, invoke);
    else
        app.runtime().spawn(entry->async_body(app, std::move(invoke)));
    return true;
}

// Entry point for the program's own table. In the test build the name is recorded before the
// dispatch, since an asynchronous call moves the invocation away. This also means that names
// without a row are recorded.
bool dispatch_command(AppHandle& app, Invoke& invoke) {
#ifdef TESSELLARIUM_TEST_BUILD
    // The command that reads the counts is left out, so two readings differ by just the calls made
    // between them.
    if (invoke.command != "test_command_calls")
        record_command_call(invoke.command);
#endif
    return dispatch_from_table(command_table(), app, invoke);
}

}  // namespace tessellarium
