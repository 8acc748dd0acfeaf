#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessellarium::hardening {

// Every JavaScript response of the application protocol carries a Content-Security-Policy, since
// a worker takes its policy from its own script's response and not from the page.

inline constexpr std::string_view kPdfWorkerPolicy =
    "default-src 'none'; script-src 'self'; worker-src 'none'";
inline constexpr std::string_view kPluginWorkerPolicy =
    "default-src 'none'; script-src 'self' 'wasm-unsafe-eval'; connect-src 'none'; "
    "worker-src 'none'";

struct WorkerPolicyRow {
    std::string_view file_name_prefix;
    std::string_view policy;
};

// Consulted in order; the first row whose prefix begins the file name wins.
const std::vector<WorkerPolicyRow>& worker_policy_table();

// "default-src 'none'; script-src 'self'; " + the configured connect-src directive (or
// "connect-src 'none'") + "; worker-src 'none'".
std::string compose_default_policy(std::string_view configured_policy);

// The policy to set on a response, or nothing when the response must stay as it is: not
// JavaScript, a Content-Type that is not plain visible ASCII, a policy already present.
std::optional<std::string> script_csp_for(std::string_view request_url,
                                          std::optional<std::string_view> content_type,
                                          bool has_content_security_policy,
                                          std::string_view default_policy);

// A header value may hold visible ASCII, blanks and tabs only.
bool valid_header_value(std::string_view value);

}  // namespace tessellarium::hardening
