/*
 * Builds the browser switches for the web views and translates such switches into WebKitGTK
 * settings. `webkit_settings_for` cuts a switch string into single switches, compares each with
 * the table by exact text, and files it as a setting, as known to need nothing, or as unknown.
 * Feature lists are split into one switch per item, because the table's rows are written that way.
 */
#include "hardening/browser_args.h"

namespace tessellarium::hardening {

std::string webview_browser_args(const std::vector<context::WindowConfig>& windows) {
    std::string args(kDefaultBrowserArgs);
    for (const auto& window : windows) {
        if (window.label == "main") {
            // A configured string replaces the defaults entirely, even when it is empty; without
            // one the defaults stay. The search ends at the first "main" entry either way.
            if (window.additional_browser_args) {
                args = *window.additional_browser_args;
            }
            break;
        }
    }
    // The appended text begins with its own space, so it can follow either string directly.
    args += kAppendedBrowserArg;
    return args;
}

const std::vector<BrowserArgumentMapping>& browser_argument_table() {
    static const std::vector<BrowserArgumentMapping> table = {
        {"--disable-features=msWebOOUI", std::nullopt,
         "Edge's out-of-process browser interface; WebKitGTK draws no browser interface of its "
         "own around the page"},
        {"--disable-features=msPdfOOUI", std::nullopt,
         "Edge's out-of-process PDF interface; PDFs are shown by the front end's own viewer"},
        {"--disable-features=msSmartScreenProtection", std::nullopt,
         "Edge's reputation service; WebKitGTK sends no addresses to one"},
        {"--autoplay-policy=no-user-gesture-required",
         WebKitSetting{"media-playback-requires-user-gesture", false},
         "media may start without a click"},
        {"--disable-blink-features=FileSystemAccessLocal", std::nullopt,
         "WebKitGTK has no local-file pickers of the File System Access API to turn off"},
    };
    return table;
}

namespace {

// For example, "--disable-features=a,b --lang=de" becomes "--disable-features=a",
// "--disable-features=b" and "--lang=de".
std::vector<std::string> split_switches(std::string_view args) {
    std::vector<std::string> switches;
    std::size_t start = 0;
    while (start < args.size()) {
        auto end = args.find_first_of(" \t", start);
        if (end == std::string_view::npos) {
            end = args.size();
        }
        std::string_view token = args.substr(start, end - start);
        // After the last token this is one past the size, which ends the loop. Two separators in a
        // row give an empty token, skipped below.
        start = end + 1;
        if (token.empty()) {
            continue;
        }
        auto equals = token.find('=');
        std::string_view name = token.substr(0, equals);
        if (equals != std::string_view::npos &&
            (name == "--disable-features" || name == "--enable-features" ||
             name == "--disable-blink-features" || name == "--enable-blink-features")) {
            std::string_view values = token.substr(equals + 1);
            std::size_t item_start = 0;
            // A trailing comma puts `item_start` exactly at the size, where `substr` still gives
            // an empty item. A list with no items adds no switch at all.
            while (item_start <= values.size()) {
                auto comma = values.find(',', item_start);
                auto item = values.substr(item_start, comma - item_start);
                if (!item.empty()) {
                    switches.push_back(std::string(name) + "=" + std::string(item));
                }
                if (comma == std::string_view::npos) {
                    break;
                }
                item_start = comma + 1;
            }
        } else {
            switches.emplace_back(token);
        }
    }
    return switches;
}

}  // namespace

WebKitSettingsPlan webkit_settings_for(std::string_view browser_args) {
    WebKitSettingsPlan plan;
    for (auto& item : split_switches(browser_args)) {
        const BrowserArgumentMapping* mapping = nullptr;
        for (const auto& row : browser_argument_table()) {
            if (row.argument == item) {
                mapping = &row;
                break;
            }
        }
        if (!mapping) {
            plan.unknown.push_back(std::move(item));
        } else if (mapping->setting) {
            // Nothing is merged: a switch given twice adds its setting twice, in the order of the
            // arguments.
            plan.settings.push_back(*mapping->setting);
        } else {
            plan.without_equivalent.push_back(std::move(item));
        }
    }
    return plan;
}

}  // namespace tessellarium::hardening
