#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "framework/invoke.h"

namespace tessellarium {

// The protocol of the "ipc" scheme and of the posted-message fallback, without any web view: the
// invoke-key check, the permission check, routing, and encoding of the one answer.

inline constexpr std::string_view invoke_key_header = "Tessellarium-Invoke-Key";
inline constexpr std::string_view callback_header = "Tessellarium-Callback";
inline constexpr std::string_view error_callback_header = "Tessellarium-Error";

struct IpcRequest {
    std::string method;  // "POST"; "OPTIONS" for a preflight
    std::string path;    // the URL path as sent, "/<percent-encoded command key>"
    Headers headers;
    Bytes body;
    std::string window_label;      // of the web view that sent the request
    bool from_app_origin = false;  // that web view's page is on the application origin
};

// One raw-body call that came through the page's byte channel (framework/page_bytes.h): the
// same call as an "ipc" request, with the bytes beside it rather than in an HTTP body.
struct ByteCall {
    std::string invoke_key;    // as the page presented it
    std::string command;       // the command key, not encoded
    std::string headers_json;  // a JSON object of header names and string values
    Bytes body;
    std::string window_label;      // of the web view that sent the call
    bool from_app_origin = false;  // that web view's page is on the application origin
};

struct HttpResponse {
    int status = 200;
    std::string content_type;
    Headers headers;
    Bytes body;
};

// JSON values as application/json; bytes as application/octet-stream; errors with status 400,
// the header "Tessellarium-Error: 1" and the error text as a JSON string.
HttpResponse encode_reply(Reply reply);

class IpcEndpoint {
public:
    using CommandAllowed =
        std::function<bool(std::string_view window_label, std::string_view command_key)>;
    // Takes over the call and returns true for a known command; false leaves it unanswered.
    using Router = std::function<bool(Invoke& invoke)>;
    using Respond = std::function<void(HttpResponse)>;
    using RunScript = std::function<void(std::string script)>;

    IpcEndpoint(std::string invoke_key, CommandAllowed command_allowed, Router router);

    // One request of the "ipc" scheme. `respond` is called exactly once, possibly on another
    // thread.
    void handle_request(IpcRequest request, Respond respond);

    // One posted message (JSON text {cmd, callback, error, payload, invokeKey, headers, raw}).
    // The answer is delivered by running script in the sending web view.
    void handle_message(std::string message, std::string window_label, bool from_app_origin,
                        RunScript run_script);

    // One call of the page's byte channel. `answer` is called exactly once, possibly on another
    // thread.
    void handle_byte_call(ByteCall call, std::function<void(Reply)> answer);

    // The permission check and routing shared by every path; answers refusals itself.
    void dispatch(Invoke invoke, bool from_app_origin);

    const std::string& invoke_key() const { return invoke_key_; }

private:
    std::string invoke_key_;
    CommandAllowed command_allowed_;
    Router router_;
};

}  // namespace tessellarium
