#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "context/path_scope.h"
#include "framework/result.h"

namespace tessellarium::markdown_paths {

// One deny entry of a command scope: a path pattern, or {"path": pattern}.
Result<std::string> read_deny_path(const nlohmann::json& entry);

// The forbidden patterns of one command, variables resolved, matched by the program's one deny
// rule.
using DenyScope = context::DenyRule;

// None when an entry is unreadable or names a variable that cannot be resolved.
std::optional<DenyScope> build_deny_scope(const nlohmann::json& deny_entries,
                                          const context::BaseDirectories& directories);

// True when the extension of the last component is md, markdown, mdown, mkd or txt (any case).
bool is_markdown_or_text_path(std::string_view path);

// The 1000 names tried in the trash: the name, "stem 2.ext" to "stem 999.ext", then
// "stem <milliseconds>.ext".
std::vector<std::string> trash_candidate_names(std::string_view name, std::uint64_t milliseconds);

// Moves `target` into `trash` under the first free candidate name, never replacing what is there:
// the kernel's no-replace rename, else a hard link then unlink, else a checked rename.
Status move_to_trash(const std::filesystem::path& target, const std::filesystem::path& trash,
                     const std::string& name, const DenyScope& deny, std::uint64_t milliseconds);

// "<system message> (os error N)".
std::string os_error_text(int error_number);

using ScopeAllows = std::function<bool(const std::filesystem::path&)>;

// Moves one Markdown or text file of an opened folder into "<root>/.trash" under a free name.
// Refused checks answer "forbidden path"; all names taken answer "destination exists".
Status trash_markdown_file(std::string_view window_label, const std::optional<DenyScope>& deny,
                           const ScopeAllows& fs_scope_allows, std::string_view root,
                           std::string_view relative_path);

// The picture a singly opened Markdown file refers to, checked to lie below the file's folder,
// reached without links or hidden components, of a picture kind and not denied; none otherwise.
std::optional<std::filesystem::path> check_file_picture(const std::optional<DenyScope>& deny,
                                                        const ScopeAllows& fs_scope_allows,
                                                        std::string_view path,
                                                        std::string_view picture);

}  // namespace tessellarium::markdown_paths
