// Authentication of storage requests: AWS Signature Version 4 (service "s3") and HTTP Basic.
#pragma once

#include "own_storage/request_builder.h"
#include "text/base64.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tessellarium::own_storage {

struct SigV4Headers {
    std::string amz_date;
    std::string content_sha256;
    std::string authorization;
};

// Signs the method, URL, headers and exact body bytes. unix_seconds is the signing time.
SigV4Headers sign_sigv4(const StorageHttpRequest& request, std::string_view body,
                        std::string_view region, std::string_view key_id, std::string_view secret,
                        std::int64_t unix_seconds);

// "Basic " and the padded standard Base64 of user ":" password.
std::string basic_authorization(std::string_view user, std::string_view password);

std::string sha256_hex(std::string_view bytes);

// Overwrites the text with zeros and empties it: for secrets and the credential lines built from
// them, which must not linger in freed memory.
void wipe(std::string& text);

}  // namespace tessellarium::own_storage
