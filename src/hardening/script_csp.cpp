/*
 * Chooses the content security policy for a JavaScript response. `script_csp_for` first rules out
 * responses that are not scripts or already carry a policy, then takes the policy of a matching
 * worker file or else the default. `compose_default_policy` builds a default that keeps nothing of
 * the configured policy but its connect-src directive.
 */
#include "hardening/script_csp.h"

#include "hardening/url.h"

namespace tessellarium::hardening {

const std::vector<WorkerPolicyRow>& worker_policy_table() {
    static const std::vector<WorkerPolicyRow> table = {
        {"pdf.worker.", kPdfWorkerPolicy},
        {"pluginWorker-", kPluginWorkerPolicy},
    };
    return table;
}

namespace {

std::string_view trim(std::string_view text) {
    auto is_space = [](char character) {
        return character == ' ' || character == '\t' || character == '\n' || character == '\r' ||
               character == '\f' || character == '\v';
    };
    while (!text.empty() && is_space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_space(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace

std::string compose_default_policy(std::string_view configured_policy) {
    std::string_view connect = "connect-src 'none'";
    std::string_view rest = configured_policy;
    while (true) {
        auto semicolon = rest.find(';');
        std::string_view piece = trim(rest.substr(0, semicolon));
        // The 12 characters are "connect-src" and a space. Pieces are trimmed first, so a
        // directive without sources does not match. The first match wins, and if there is none,
        // 'none' stays.
        if (piece.size() >= 12 && piece.starts_with("connect-src ")) {
            connect = piece;
            break;
        }
        if (semicolon == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(semicolon + 1);
    }
    return "default-src 'none'; script-src 'self'; " + std::string(connect) + "; worker-src 'none'";
}

bool valid_header_value(std::string_view value) {
    for (char character : value) {
        // Where `char` is signed, bytes above 127 would be negative; the cast gives them their
        // real value, and they are rejected. Line breaks are rejected too, so a value cannot start
        // another header line.
        auto byte = static_cast<unsigned char>(character);
        if (!(byte == '\t' || (byte >= 32 && byte <= 126))) {
            return false;
        }
    }
    return true;
}

std::optional<std::string> script_csp_for(std::string_view request_url,
                                          std::optional<std::string_view> content_type,
                                          bool has_content_security_policy,
                                          std::string_view default_policy) {
    if (!content_type || !valid_header_value(*content_type)) {
        return std::nullopt;
    }
    // "Text/JavaScript; charset=utf-8" is cut at the semicolon, trimmed and lowered to
    // "text/javascript".
    std::string essence(trim(content_type->substr(0, content_type->find(';'))));
    for (char& character : essence) {
        if (character >= 'A' && character <= 'Z') {
            character = static_cast<char>(character - 'A' + 'a');
        }
    }
    if (essence != "text/javascript" && essence != "application/javascript") {
        return std::nullopt;
    }
    if (has_content_security_policy) {
        return std::nullopt;
    }
    std::string path;
    if (auto parsed = parse_url(request_url)) {
        path = parsed->path.empty() ? "/" : parsed->path;
    } else {
        // A URL that does not parse still gets a file name: the text before the first "?" or "#"
        // serves as its path.
        path = std::string(request_url.substr(0, request_url.find_first_of("?#")));
    }
    auto slash = path.rfind('/');
    std::string_view file_name = slash == std::string::npos
                                     ? std::string_view(path)
                                     : std::string_view(path).substr(slash + 1);
    std::string policy(default_policy);
    // The prefix is tested on the last path segment alone: "/assets/pdf.worker.min.js" gives
    // "pdf.worker.min.js" and matches the first row. Case matters here.
    for (const auto& row : worker_policy_table()) {
        if (file_name.starts_with(row.file_name_prefix)) {
            policy = std::string(row.policy);
            break;
        }
    }
    // The default policy comes from the caller, so it is checked before it can become a header
    // value.
    if (!valid_header_value(policy)) {
        return std::nullopt;
    }
    return policy;
}

}  // namespace tessellarium::hardening
