/*
 * Applies a settings plan to a WebKitGTK settings object by looking each property up at run time,
 * and registers the application scheme with a web context's security manager.
 */
#include "hardening/webkit_settings.h"

namespace tessellarium::hardening {

std::vector<std::string> apply_webkit_settings(WebKitSettings* settings,
                                               const WebKitSettingsPlan& plan) {
    std::vector<std::string> missing;
    GObjectClass* settings_class = G_OBJECT_GET_CLASS(settings);
    for (const auto& setting : plan.settings) {
        std::string property(setting.property);
        // g_object_set only logs a warning for an unknown name, and its variadic value must have
        // the property's type, so both are checked first.
        GParamSpec* spec = g_object_class_find_property(settings_class, property.c_str());
        if (!spec || G_PARAM_SPEC_VALUE_TYPE(spec) != G_TYPE_BOOLEAN) {
            missing.push_back(std::move(property));
            continue;
        }
        g_object_set(G_OBJECT(settings), property.c_str(), setting.value ? TRUE : FALSE, nullptr);
    }
    return missing;
}

void register_application_scheme_security(WebKitWebContext* context, std::string_view scheme) {
    std::string name(scheme);
    // The manager belongs to the context and is not released here.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
}

}  // namespace tessellarium::hardening
