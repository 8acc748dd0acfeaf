/*
 * Builds the one error text shared by all argument readers and hands them the JSON payload to read
 * from.
 */
#include "framework/arguments.h"

namespace tessellarium {

// For command "c", key "dark" and reason "r" the text is "invalid args `dark` for command `c`: r".
std::string argument_error(std::string_view command, std::string_view key,
                           std::string_view reason) {
    std::string text = "invalid args `";
    text += key;
    text += "` for command `";
    text += command;
    text += "`: ";
    text += reason;
    return text;
}

Result<const nlohmann::json*> argument_source(const Invoke& invoke, std::string_view key) {
    if (const auto* json = invoke.json_payload())
        return json;
    return fail(argument_error(invoke.command, key,
                               "command " + invoke.command + " expected a value for key " +
                                   std::string(key) + " but the IPC call used a bytes payload"));
}

}  // namespace tessellarium
