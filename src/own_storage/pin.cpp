/*
 * Builds the JSON text by hand, so the concatenation alone sets the key order; a plain nlohmann
 * object would sort its keys.
 */
#include "own_storage/pin.h"

#include <nlohmann/json.hpp>

namespace tessellarium::own_storage {

namespace {

std::string quoted(const std::string& text) {
    // dump() adds the quotes and escapes, and throws if the text is not valid UTF-8.
    return nlohmann::json(text).dump();
}

}  // namespace

std::string pin_json(const Pin& pin) {
    // A missing port is written as null, so the key is always there.
    std::string out = "{\"account\":" + quoted(pin.account) + ",\"host\":" + quoted(pin.host) +
                      ",\"port\":" + (pin.port ? std::to_string(*pin.port) : "null") +
                      ",\"target\":{";
    if (pin.is_s3()) {
        const auto& s3 = pin.s3();
        out += "\"kind\":\"s3\",\"bucket\":" + quoted(s3.bucket) +
               ",\"region\":" + quoted(s3.region) + ",\"style\":" + quoted(s3.style) +
               ",\"key_id\":" + quoted(s3.key_id);
    } else {
        const auto& webdav = pin.webdav();
        out += "\"kind\":\"webdav\",\"folder\":" + quoted(webdav.folder) +
               ",\"user\":" + quoted(webdav.user);
    }
    return out + "}}";
}

}  // namespace tessellarium::own_storage
