// Sends one built storage request to the user's storage and turns the answer into the framed
// reply the front end reads. Addresses are resolved and checked here and the connection goes only
// to those checked addresses; proxies and redirects are off and TLS trusts the built-in roots.
#pragma once

#include "framework/result.h"
#include "own_storage/pin.h"
#include "own_storage/request_builder.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessellarium::own_storage {

struct StorageReplyRecord {
    std::uint16_t status = 0;
    HeaderList headers;
    std::string body;
    std::optional<std::string> s3_code;
};

using SendResult = Result<StorageReplyRecord>;

inline constexpr std::chrono::seconds storage_send_deadline{900};
inline constexpr std::size_t error_body_cap = 65536;
inline constexpr std::size_t listing_body_cap = 83886080;
inline constexpr std::size_t object_body_cap = 115343360;

// place gives the kind and what authentication needs (region and key id, or the user).
SendResult send_storage_request(const StorageHttpRequest& request,
                                const std::optional<std::string>& payload, const Pin& place,
                                std::string_view secret, StorageOpIndex index);

enum class SecretOutcome { accepted, rejected, undetermined };
SecretOutcome classify_secret_answer(const SendResult& result, bool s3);

// 4-byte big-endian header length, the header JSON, then the body (cut for error statuses).
std::string frame_storage_reply(const StorageReplyRecord& record, bool s3);

bool kept_reply_header(std::string_view name, bool s3);

// The S3 error code of an error body, when it has a usable one.
std::optional<std::string> s3_error_code(std::string_view body);

#if TESSELLARIUM_TEST_BUILD
// Test builds only: loopback servers, names answered without the resolver and a shorter deadline.
struct StorageTestReach {
    bool allow_loopback = false;
    std::map<std::string, std::vector<net_guard::IpAddress>> host_addresses;
    std::chrono::milliseconds deadline = storage_send_deadline;
};
void set_storage_test_reach(StorageTestReach reach);
#endif

}  // namespace tessellarium::own_storage
