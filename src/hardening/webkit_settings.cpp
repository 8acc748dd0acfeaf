#include "hardening/webkit_settings.h"

#include "framework/gtk/webview_settings.h"

namespace tessellarium::hardening {

std::vector<std::string> apply_webkit_settings(WebKitSettings* settings,
                                               const WebKitSettingsPlan& plan) {
    std::vector<std::pair<std::string, bool>> values;
    for (const auto& setting : plan.settings)
        values.emplace_back(std::string(setting.property), setting.value);
    return apply_boolean_webview_settings(settings, values);
}

void register_application_scheme_security(WebKitWebContext* context, std::string_view scheme) {
    std::string name(scheme);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
}

}  // namespace tessellarium::hardening
