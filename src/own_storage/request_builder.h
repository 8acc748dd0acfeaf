// Turns a named operation into exactly one HTTP request against the account's storage. Every
// name lives under the account's own prefix, and the assembled URL is parsed again and compared
// with what was meant, so no value can steer the request anywhere else.
#pragma once

#include "framework/result.h"
#include "own_storage/pin.h"
#include "own_storage/records.h"
#include "own_storage/url.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tessellarium::own_storage {

enum class TargetKind { blob, note, history, settings, list };

struct StorageTarget {
    TargetKind kind;
    std::string uuid;  // blob
    std::string id;    // note and history
    std::string nonce;
};

enum class FolderChoiceKind { root, notes, history, settings, lists };

struct FolderChoice {
    FolderChoiceKind kind = FolderChoiceKind::root;
    std::optional<std::string> shard;
};

// The place of each kind in this list is its index, which the sender uses for its reply caps.
enum class StorageOpIndex : int {
    get = 0,
    ranged_get = 1,
    head = 2,
    put = 3,
    remove = 4,
    mp_create = 5,
    mp_part = 6,
    mp_complete = 7,
    mp_abort = 8,
    list = 9,
    bucket_head = 10,
    make_folder = 11,
    folder_listing = 12,
    delete_folder = 13,
    restore_top = 14,
};

enum class ListScope { neither, folder, everything };

struct StorageOp {
    StorageOpIndex index;
    std::optional<StorageTarget> target;
    std::optional<std::string> version_id;
    std::string range;
    PutCond cond;
    std::string upload_id;
    std::uint16_t part_number = 0;
    std::vector<MpPartCall> parts;
    std::optional<std::string> start_after;
    std::optional<std::string> continuation;
    std::uint32_t max_keys = 0;
    ListScope scope = ListScope::neither;
    FolderChoice folder;
    std::uint8_t depth = 0;
};

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct StorageHttpRequest {
    std::string method;
    ParsedUrl url;
    HeaderList headers;  // names in lower case, in order
    std::optional<std::string> body;
};

inline constexpr std::string_view folder_listing_document =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<d:propfind xmlns:d=\"DAV:\"><d:prop>"
    "<d:getetag/><d:getcontentlength/><d:getlastmodified/><d:resourcetype/></d:prop>"
    "</d:propfind>\n";

Result<StorageOp> to_storage_op(const OpCall& op);
Result<StorageTarget> resolve_target(const std::optional<std::string>& uuid,
                                     const std::optional<ObjectCall>& object);
Result<StorageHttpRequest> build_storage_request(const Pin& pin, const StorageOp& op);

Result<std::string> object_key(const StorageTarget& target, const std::string& account);
Result<std::string> folder_prefix(const FolderChoice& choice, const std::string& account);
Result<HeaderList> put_headers(const StorageTarget& target, const PutCond& condition);

// Unreserved bytes stay; every other byte becomes "%" and two upper-case hexadecimal digits.
std::string percent_encode(std::string_view bytes);
void set_query_pairs(ParsedUrl& url, const std::vector<std::pair<std::string, std::string>>& pairs);
Result<ParsedUrl> parse_request_url(std::string_view text);
std::string authority_text(const Pin& pin);

bool is_visible_ascii(std::string_view text);  // "!" to "~" only

}  // namespace tessellarium::own_storage
