// print_html: the web view prints on this platform, so the command reads its arguments like the
// other platforms' hosts do and then always refuses; the front end then prints in the web view.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace tessellarium::print {

struct PrintPageNumbers {
    std::string placement;
    std::string format;
};

struct PrintJob {
    std::string html;
    std::string job_name;
    std::optional<PrintPageNumbers> page_numbers;
    std::optional<std::string> page_background;
};

// The command's error text: the argument reader's message for arguments that do not fit, else
// the fixed refusal.
std::string print_html(const nlohmann::json& arguments);

}  // namespace tessellarium::print
