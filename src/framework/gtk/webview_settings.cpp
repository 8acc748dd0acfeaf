/*
 * Checks each name against the settings object's class before writing it, so one unknown name
 * doesn't stop the rest.
 */
#include "framework/gtk/webview_settings.h"

namespace tessellarium {

std::vector<std::string> apply_boolean_webview_settings(
    WebKitSettings* settings, const std::vector<std::pair<std::string, bool>>& values) {
    std::vector<std::string> missing;
    GObjectClass* settings_class = G_OBJECT_GET_CLASS(settings);
    for (const auto& [property, value] : values) {
        GParamSpec* spec = g_object_class_find_property(settings_class, property.c_str());
        // g_object_set reads its variadic argument by the property's type, so a gboolean may go
        // only to a boolean property.
        if (!spec || G_PARAM_SPEC_VALUE_TYPE(spec) != G_TYPE_BOOLEAN) {
            missing.push_back(property);
            continue;
        }
        g_object_set(G_OBJECT(settings), property.c_str(), value ? TRUE : FALSE, nullptr);
    }
    return missing;
}

}  // namespace tessellarium
