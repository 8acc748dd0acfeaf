#include "lib/command_table.h"

#include <algorithm>
#include <array>

#include "avif/decode_avif_command.h"
#include "bridge/bridge_host.h"
#include "cli_install/cli_install_host.h"
#include "clip_fetch/clip_fetch_command.h"
#include "keystore_commands/keystore_command_bodies.h"
#include "lib/test_commands.h"
#include "pasteboard/pasteboard_commands.h"
#include "print/print_command.h"

namespace tessellarium {

namespace {

// Each row names its body directly: the body of a command is found from its name in one step.
// Rows stay sorted by name. Bodies land here with the areas that own them.
constexpr auto table = std::to_array<CommandEntry>({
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
    {"cli_status", CommandKind::async, nullptr, cli_status},
    {"clip_fetch", CommandKind::async, nullptr, clip_fetch_command},
    {"decode_avif", CommandKind::async, nullptr, decode_avif_command},
    {"device_key_create", CommandKind::async, nullptr, device_key_create_command},
    {"device_key_open", CommandKind::async, nullptr, device_key_open_command},
    {"install_cli", CommandKind::async, nullptr, install_cli},
    {"pasteboard_copy_secret", CommandKind::async, nullptr, pasteboard_copy_secret},
    {"pasteboard_pictures", CommandKind::async, nullptr, pasteboard_pictures},
    {"print_html", CommandKind::async, nullptr, print_html_command},
#ifdef TESSELLARIUM_TEST_BUILD
    {"test_echo", CommandKind::sync, test_echo, nullptr},
    {"test_echo_async", CommandKind::async, nullptr, test_echo_async},
    {"test_framed", CommandKind::sync, test_framed, nullptr},
#endif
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
