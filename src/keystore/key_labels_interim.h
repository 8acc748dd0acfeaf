#pragma once

// Interim home of the key-area labels this module needs. The front end derives its device wrap
// key with the same device label, so both sides must read one shared table; when the generated
// header of that table lands, this file goes and its users include the generated one instead.
// The texts never change once values exist: stored handles open only under the label they were
// made with.

#include <string_view>

namespace tessellarium::keystore::interim_labels {

// Associated data of device secrets; also the front end's device wrap derivation label.
inline constexpr std::string_view device_key = "tessellarium-device-wrap-v1";
// Associated data of the sealed own-storage secret.
inline constexpr std::string_view own_storage_key = "tessellarium-own-storage-secret-v1";

static_assert(device_key.size() == 27);
static_assert(own_storage_key.size() == 34);

}  // namespace tessellarium::keystore::interim_labels
