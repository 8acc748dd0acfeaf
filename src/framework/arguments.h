#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "framework/invoke.h"
#include "framework/json_reader.h"

namespace tessellarium {

// Reads one argument of a command call by key. Every failure is the argument error
// "invalid args `{key}` for command `{command}`: {reason}", so a body can answer with it as is:
//   auto enabled = read_argument<bool>(invoke, "enabled");
//   if (!enabled) return (void)invoke.resolver.reject(enabled.error());

std::string argument_error(std::string_view command, std::string_view key, std::string_view reason);

// The payload as the JSON object to read keys from, or the bytes-payload failure for `key`.
Result<const nlohmann::json*> argument_source(const Invoke& invoke, std::string_view key);

// A required argument: the key must be present; null is read as the type says (an error for most).
template <class T>
Result<T> read_argument(const Invoke& invoke, std::string_view key) {
    auto source = argument_source(invoke, key);
    if (!source)
        return source.failure();
    const nlohmann::json& payload = **source;
    const nlohmann::json* value = nullptr;
    if (payload.is_object()) {
        auto found = payload.find(std::string(key));
        if (found != payload.end())
            value = &*found;
    }
    if (!value) {
        return fail(argument_error(
            invoke.command, key,
            "command " + invoke.command + " missing required key " + std::string(key)));
    }
    auto read = read_json<T>(*value);
    if (!read)
        return fail(argument_error(invoke.command, key, read.error()));
    return std::move(*read);
}

// An optional argument: a missing key and null both read as none.
template <class T>
Result<std::optional<T>> read_optional_argument(const Invoke& invoke, std::string_view key) {
    auto source = argument_source(invoke, key);
    if (!source)
        return source.failure();
    const nlohmann::json& payload = **source;
    if (!payload.is_object())
        return std::optional<T>();
    auto found = payload.find(std::string(key));
    if (found == payload.end() || found->is_null())
        return std::optional<T>();
    auto read = read_json<T>(*found);
    if (!read)
        return fail(argument_error(invoke.command, key, read.error()));
    return std::optional<T>(std::move(*read));
}

}  // namespace tessellarium
