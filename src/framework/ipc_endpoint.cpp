/*
 * Turns three forms of a page's call, an "ipc" scheme request, a posted message and a byte-channel
 * call, into one Invoke and sends it through a shared permission and routing step. Each entry
 * point checks the invoke key before it builds the Invoke, then attaches a Resolver that carries
 * the answer back in the caller's form: an HTTP response, a script that runs a page callback, or a
 * plain Reply. Refusals found before the Resolver exists go straight to the caller's function;
 * later ones go through the Resolver, which lets one answer through.
 */
#include "framework/ipc_endpoint.h"

#include "framework/events.h"
#include "framework/invoke_key.h"
#include "text/base64.h"
#include "text/percent.h"

namespace tessellarium {

namespace {

// Errors need these headers as much as successes do: without them a cross-origin page could read
// neither the refusal text nor the Tessellarium-Error header.
void add_cors_headers(Headers& headers) {
    headers.set("Access-Control-Allow-Origin", "*");
    headers.set("Access-Control-Expose-Headers", "Tessellarium-Error");
}

// Encodes the text as an ordinary error first, then replaces the general status 400 with a more
// exact one.
HttpResponse refusal(int status, const std::string& text) {
    HttpResponse response = encode_reply(Reply::from_error(text));
    response.status = status;
    return response;
}

}  // namespace

HttpResponse encode_reply(Reply reply) {
    HttpResponse response;
    switch (reply.kind) {
        case Reply::Kind::json: {
            response.content_type = "application/json";
            // Text that is already serialized goes out unchanged, which keeps its key order;
            // dumping a value would sort the keys. The replace handler turns invalid UTF-8 into
            // U+FFFD, where the default one would throw.
            std::string text =
                !reply.json_text.empty()
                    ? std::move(reply.json_text)
                    : reply.value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            response.body.assign(text.begin(), text.end());
            break;
        }
        case Reply::Kind::bytes:
            response.content_type = "application/octet-stream";
            response.body = std::move(reply.bytes);
            break;
        case Reply::Kind::error: {
            response.status = 400;
            response.content_type = "application/json";
            response.headers.set("Tessellarium-Error", "1");
            std::string text = nlohmann::json(reply.error)
                                   .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            response.body.assign(text.begin(), text.end());
            break;
        }
    }
    add_cors_headers(response.headers);
    return response;
}

IpcEndpoint::IpcEndpoint(std::string invoke_key, CommandAllowed command_allowed, Router router)
    : invoke_key_(std::move(invoke_key)),
      command_allowed_(std::move(command_allowed)),
      router_(std::move(router)) {}

void IpcEndpoint::handle_request(IpcRequest request, Respond respond) {
    // A browser's preflight does not carry the invoke key, so it has to be answered ahead of the
    // key check.
    if (request.method == "OPTIONS") {
        HttpResponse preflight;
        preflight.status = 204;
        preflight.content_type = "text/plain";
        add_cors_headers(preflight.headers);
        preflight.headers.set("Access-Control-Allow-Methods", "POST, OPTIONS");
        preflight.headers.set("Access-Control-Allow-Headers", "*");
        respond(std::move(preflight));
        return;
    }
    if (request.method != "POST") {
        respond(refusal(405, "IPC calls are POST requests"));
        return;
    }
    // The key is checked before the path is decoded or the body parsed, so a caller without it
    // learns nothing about either.
    auto presented = request.headers.get(invoke_key_header);
    if (!presented || !invoke_key_matches(invoke_key_, *presented)) {
        respond(refusal(403, "IPC call refused: missing or wrong invoke key"));
        return;
    }
    std::string_view path = request.path;
    if (!path.empty() && path.front() == '/')
        path.remove_prefix(1);
    // "/plugin%3Afs%7Cread_file" becomes "plugin:fs|read_file". A path that cannot be decoded gets
    // the same answer as an empty one.
    auto decoded = percent_decode(path);
    if (!decoded || decoded->empty()) {
        respond(refusal(400, "IPC call without a command name"));
        return;
    }
    std::string command = std::move(*decoded);

    Invoke invoke;
    invoke.command = std::move(command);
    invoke.window_label = std::move(request.window_label);
    std::string_view content_type = request.headers.get("Content-Type").value_or("");
    // Parameters are cut off, so "application/json; charset=utf-8" counts as JSON; without a
    // semicolon find gives npos and substr keeps the whole text. Another type, or none, leaves the
    // body as bytes.
    if (content_type.substr(0, content_type.find(';')) == "application/json") {
        if (request.body.empty()) {
            invoke.payload = nlohmann::json::object();
        } else {
            auto parsed =
                nlohmann::json::parse(request.body.begin(), request.body.end(), nullptr, false);
            if (parsed.is_discarded()) {
                respond(refusal(400, "IPC call with a body that is not JSON"));
                return;
            }
            invoke.payload = std::move(parsed);
            // The text is kept beside the parsed value because parsing folds duplicate keys into
            // one. It can be moved only now that the parser has read it.
            invoke.raw_json = std::move(request.body);
        }
    } else {
        invoke.payload = std::move(request.body);
    }
    invoke.headers = std::move(request.headers);
    // `respond` is moved away here, after the last early return that still calls it directly. From
    // here on the Resolver owns the answer.
    invoke.resolver = Resolver(invoke.command, [respond = std::move(respond)](Reply reply) {
        respond(encode_reply(std::move(reply)));
    });
    dispatch(std::move(invoke), request.from_app_origin);
}

void IpcEndpoint::handle_message(std::string message, std::string window_label,
                                 bool from_app_origin, RunScript run_script) {
    auto parsed = nlohmann::json::parse(message, nullptr, false);
    // A failed parse gives a discarded value, which is not an object, so that test must come
    // before the lookups. Both callback numbers are required because even a refusal needs one to
    // be delivered.
    if (!parsed.is_object() || !parsed.contains("cmd") || !parsed["cmd"].is_string() ||
        !parsed.contains("callback") || !parsed["callback"].is_number_integer() ||
        !parsed.contains("error") || !parsed["error"].is_number_integer())
        return;  // not one of ours: nothing to answer
    auto callback = parsed["callback"].get<std::int64_t>();
    auto error_callback = parsed["error"].get<std::int64_t>();
    // Captures by value because it serves the early refusals below and is then stored in the
    // Resolver, which may outlive this function. Bytes travel as base64 with a third argument of
    // 1, which makes the page's runCallback decode them.
    auto answer = [run_script, callback, error_callback](const Reply& reply) {
        switch (reply.kind) {
            case Reply::Kind::json:
                run_script(!reply.json_text.empty()
                               ? EventBus::callback_script_text(callback, reply.json_text)
                               : EventBus::callback_script(callback, reply.value));
                break;
            case Reply::Kind::bytes:
                run_script(
                    "window.__TESSELLARIUM_INTERNALS__&&window.__TESSELLARIUM_INTERNALS__."
                    "runCallback(" +
                    std::to_string(callback) + ",\"" + base64_encode(reply.bytes) + "\",1)");
                break;
            case Reply::Kind::error:
                run_script(EventBus::callback_script(error_callback, nlohmann::json(reply.error)));
                break;
        }
    };
    // Points into `parsed` to avoid a copy, so it holds only while that value is left unchanged.
    const auto* key = parsed.contains("invokeKey") && parsed["invokeKey"].is_string()
                          ? &parsed["invokeKey"].get_ref<const std::string&>()
                          : nullptr;
    if (!key || !invoke_key_matches(invoke_key_, *key)) {
        answer(Reply::from_error("IPC call refused: missing or wrong invoke key"));
        return;
    }
    Invoke invoke;
    invoke.command = parsed["cmd"].get<std::string>();
    invoke.window_label = std::move(window_label);
    if (parsed.contains("headers") && parsed["headers"].is_object()) {
        for (const auto& [name, value] : parsed["headers"].items()) {
            if (value.is_string())
                invoke.headers.add(name, value.get<std::string>());
        }
    }
    nlohmann::json payload =
        parsed.contains("payload") ? parsed["payload"] : nlohmann::json::object();
    // A raw payload has to be a base64 string; another JSON type is refused just like text that
    // does not decode.
    if (parsed.value("raw", false)) {
        auto bytes = payload.is_string() ? base64_decode(payload.get_ref<const std::string&>())
                                         : std::nullopt;
        if (!bytes) {
            answer(Reply::from_error("IPC call with a raw payload that is not base64"));
            return;
        }
        invoke.payload = std::move(*bytes);
    } else {
        invoke.payload = std::move(payload);
        // This is the whole message with its envelope, not the payload alone, unlike the body kept
        // by handle_request.
        invoke.raw_json = std::move(message);
    }
    invoke.resolver = Resolver(invoke.command, answer);
    dispatch(std::move(invoke), from_app_origin);
}

void IpcEndpoint::handle_byte_call(ByteCall call, std::function<void(Reply)> answer) {
    if (!invoke_key_matches(invoke_key_, call.invoke_key)) {
        answer(Reply::from_error("IPC call refused: missing or wrong invoke key"));
        return;
    }
    if (call.command.empty()) {
        answer(Reply::from_error("IPC call without a command name"));
        return;
    }
    // An empty string is not valid JSON, so a call without headers must still send "{}".
    auto headers = nlohmann::json::parse(call.headers_json, nullptr, false);
    if (!headers.is_object()) {
        answer(Reply::from_error("IPC call with headers that are not a JSON object"));
        return;
    }
    Invoke invoke;
    invoke.command = std::move(call.command);
    invoke.window_label = std::move(call.window_label);
    for (const auto& [name, value] : headers.items()) {
        if (value.is_string())
            invoke.headers.add(name, value.get<std::string>());
    }
    invoke.payload = std::move(call.body);
    invoke.resolver = Resolver(invoke.command, std::move(answer));
    dispatch(std::move(invoke), call.from_app_origin);
}

void IpcEndpoint::dispatch(Invoke invoke, bool from_app_origin) {
    // The router gets the Invoke by reference and may move its parts away, so the Resolver is
    // copied first. Copies share one answer: a reject after the call was answered has no effect.
    Resolver resolver = invoke.resolver;
    // An unset permission function refuses everything. The origin is tested first, and a foreign
    // page gets the same text as a command that is not permitted.
    if (!from_app_origin || !command_allowed_ ||
        !command_allowed_(invoke.window_label, invoke.command)) {
        resolver.reject("Command " + invoke.command + " not allowed by ACL");
        return;
    }
    // Copied for the same reason as the Resolver: the "not found" text must not depend on what the
    // router left behind.
    std::string command = invoke.command;
    if (!router_(invoke))
        resolver.reject("Command " + command + " not found");
}

}  // namespace tessellarium
