/*
 * Computes a window's hardening values once from the configuration and then answers navigation and
 * response questions from those stored values, leaving the decisions to guard_navigation and
 * script_csp_for.
 */
#include "hardening/webview_hardening.h"

#include "hardening/navigation.h"
#include "hardening/script_csp.h"

namespace tessellarium::hardening {

bool WebViewHardening::allow_navigation(std::string_view url, std::ostream& errors) const {
    return guard_navigation(url, errors, application_scheme);
}

std::optional<std::string> WebViewHardening::script_policy(
    std::string_view request_url, std::optional<std::string_view> content_type,
    bool has_content_security_policy) const {
    return script_csp_for(request_url, content_type, has_content_security_policy, default_policy);
}

WebViewHardening harden_webview(const context::AppConfig& config) {
    WebViewHardening hardening;
    hardening.application_scheme = std::string(kApplicationScheme);
    hardening.default_policy = compose_default_policy(config.content_security_policy_text());
    hardening.browser_args = webview_browser_args(config.windows);
    // Derived from the argument string just stored, so browser_args must be filled first.
    hardening.webkit_settings = webkit_settings_for(hardening.browser_args);
    return hardening;
}

}  // namespace tessellarium::hardening
