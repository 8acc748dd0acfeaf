#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "framework/app_handle.h"
#include "framework/result.h"

namespace tessellarium {

// The system's default applications for a content type, as GIO keeps them on Linux.
class DefaultApps {
public:
    struct Handler {
        std::string executable;  // as the desktop entry names it; may be a bare name
        std::optional<std::string> display_name;
    };
    virtual ~DefaultApps() = default;
    virtual std::optional<Handler> default_for(std::string_view content_type) = 0;
    // Makes this program the default for the type.
    virtual Status claim(std::string_view content_type) = 0;
};

struct AssocStatus {
    std::string owner;  // "ours", "other" or "none"
    std::optional<std::string> other_name;
};

// Who opens a type: "ours" when the handler's file name equals this program's file name
// (lower-cased), so any copy of the program counts as ours.
AssocStatus assoc_status_of(const std::optional<DefaultApps::Handler>& handler,
                            const std::optional<std::string>& own_executable);

nlohmann::json assoc_status_json(const AssocStatus& status);

inline constexpr std::string_view markdown_content_type = "text/markdown";
inline constexpr std::string_view text_content_type = "text/plain";

Task<void> markdown_assoc_status(AppHandle& app, Invoke invoke);
Task<void> text_assoc_status(AppHandle& app, Invoke invoke);
Task<void> markdown_assoc_open_os_settings(AppHandle& app, Invoke invoke);
Task<void> markdown_assoc_claim(AppHandle& app, Invoke invoke);
Task<void> text_assoc_claim(AppHandle& app, Invoke invoke);

// The path of the running executable, or none.
std::optional<std::string> own_executable_path();

}  // namespace tessellarium
