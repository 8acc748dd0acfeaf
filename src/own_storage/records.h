// The operation records the front end sends to name one request on its own storage. They are
// read strictly: unknown keys, repeated keys, wrong types and out-of-range numbers refuse the
// whole record, so nothing the front end did not mean to say reaches the request builder.
#pragma once

#include "framework/result.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessellarium::own_storage {

enum class ObjectKind { note, history, settings, list };

struct ObjectCall {
    ObjectKind kind;
    std::string id;  // note and history only
    std::string nonce;
};

enum class FamilyKind { notes, history, settings, lists };

struct FolderCall {
    FamilyKind kind;
    std::optional<std::string> shard;  // notes and history only
};

struct MpPartCall {
    std::uint16_t part_number;
    std::string etag;
};

enum class PutCondKind { none, create, match };

struct PutCond {
    PutCondKind kind = PutCondKind::none;
    std::string etag;  // for match
};

enum class OpKind {
    get,
    head,
    put,
    remove,
    mp_create,
    mp_part,
    mp_complete,
    mp_abort,
    list,
    bucket_head,
    mkcol,
    propfind,
    delete_folder,
};

// One operation; which members are meaningful depends on kind.
struct OpCall {
    OpKind kind;
    std::optional<std::string> uuid;
    std::optional<ObjectCall> object;
    std::optional<std::string> version_id;
    std::optional<std::string> range;
    PutCond cond;
    std::string upload_id;
    std::uint16_t part_number = 0;
    std::vector<MpPartCall> parts;
    std::optional<std::string> start_after;
    std::optional<std::string> continuation;
    std::uint32_t max_keys = 0;
    std::optional<FolderCall> folder;
    std::optional<bool> everything;
    std::uint8_t depth = 0;
    FamilyKind delete_kind = FamilyKind::notes;
};

enum class Slot { pending, pinned };

struct Call {
    Slot which;
    std::string account;
    OpCall op;
};

struct Wrapped {
    Call call;
    std::optional<std::string> b64;
};

// Parses JSON text like nlohmann's parser but refuses an object that repeats a key (nlohmann's
// own DOM keeps the last one silently). Exactly one value, white space around it allowed.
std::optional<nlohmann::json> parse_json_unique_keys(std::string_view text);

// Every refusal is "bad-request".
Result<OpCall> read_op_call(const nlohmann::json& value);
Result<Call> read_call(const nlohmann::json& value);
Result<Wrapped> read_wrapped(const nlohmann::json& value);
// The "x-own-storage" header carrier: text of one Call.
Result<Call> read_call_header(std::string_view text);

}  // namespace tessellarium::own_storage
