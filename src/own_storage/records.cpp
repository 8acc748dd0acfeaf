/*
 * Turns the front end's JSON into typed operation records or a "bad-request" failure. Header text
 * goes through parse_json_unique_keys to read_call, which hands its "op" to read_op_call;
 * read_wrapped starts from a parsed value and joins at read_call. A RecordReader collects failures
 * in one ok flag while fields are read, so the values count only once ok() has been checked. A
 * nested record's failure must be marked on the outer reader or returned. Strings such as ids,
 * etags and ranges are passed on as sent, empty ones included.
 */
#include "own_storage/records.h"

#include <map>
#include <set>

namespace tessellarium::own_storage {

namespace {

using nlohmann::json;

// Builds the DOM from parser events and stops at the first repeated key of any object.
class UniqueKeyBuilder : public nlohmann::json_sax<json> {
public:
    // root must outlive the builder; after a refusal it may hold a partly built value.
    explicit UniqueKeyBuilder(json& root) : root_(root) {}

    bool null() override { return put(json(nullptr)); }
    bool boolean(bool value) override { return put(json(value)); }
    bool number_integer(number_integer_t value) override { return put(json(value)); }
    bool number_unsigned(number_unsigned_t value) override { return put(json(value)); }
    bool number_float(number_float_t value, const string_t&) override { return put(json(value)); }
    bool string(string_t& value) override { return put(json(value)); }
    bool binary(binary_t&) override { return false; }
    // The container is placed in its parent before its members arrive, so they are written
    // straight into their final spot. The size hint is not needed.
    bool start_object(std::size_t) override {
        json* made = place(json::object());
        stack_.push_back({made, {}});
        return true;
    }
    bool key(string_t& value) override {
        auto& frame = stack_.back();
        if (!frame.keys.insert(value).second) {
            return false;
        }
        // One slot serves all depths: place() uses the key for the next value before a nested
        // object can send a key of its own.
        pending_key_ = value;
        return true;
    }
    bool end_object() override {
        stack_.pop_back();
        return true;
    }
    bool start_array(std::size_t) override {
        json* made = place(json::array());
        stack_.push_back({made, {}});
        return true;
    }
    bool end_array() override {
        stack_.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    struct Frame {
        // Points into the tree under root_. Only the innermost open container grows, so an array
        // that reallocates moves finished elements and not one that an open frame points to.
        json* value;
        std::set<std::string> keys;
    };

    // Stores the value as the root, at the end of the open array or under the pending key, and
    // returns its address there so that a container can be filled in place.
    json* place(json value) {
        if (stack_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        json& parent = *stack_.back().value;
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        return &(parent[pending_key_] = std::move(value));
    }
    bool put(json value) {
        place(std::move(value));
        return true;
    }

    json& root_;
    std::vector<Frame> stack_;
    std::string pending_key_;
};

Failure refused() {
    return fail("bad-request");
}

// The keys of one record: unknown keys refused, optional fields read as not given when missing
// or null.
class RecordReader {
public:
    // Keeps a reference to value, which must outlive the reader. A key outside the allowed set
    // refuses the record even when its value is null.
    RecordReader(const json& value, std::set<std::string> allowed) : value_(value) {
        ok_ = value.is_object();
        if (ok_) {
            for (const auto& item : value.items()) {
                if (!allowed.contains(item.key())) {
                    ok_ = false;
                }
            }
        }
    }
    bool ok() const { return ok_; }

    // Works when value_ is not an object too: find then gives end(), so the field reads as missing
    // while ok_ is already false. The returned pointer refers into value_.
    const json* optional(const char* key) const {
        auto found = value_.find(key);
        return found == value_.end() || found->is_null() ? nullptr : &*found;
    }
    const json* required(const char* key) {
        const json* found = optional(key);
        if (!found) {
            ok_ = false;
        }
        return found;
    }
    // A missing field and a wrong type both give nullopt, but only the wrong type clears ok_.
    std::optional<std::string> optional_string(const char* key) {
        const json* found = optional(key);
        if (!found) {
            return std::nullopt;
        }
        if (!found->is_string()) {
            ok_ = false;
            return std::nullopt;
        }
        return found->get<std::string>();
    }
    std::string required_string(const char* key) {
        const json* found = required(key);
        if (!found || !found->is_string()) {
            ok_ = false;
            return {};
        }
        return found->get<std::string>();
    }
    // Accepts 0 up to and including largest. With largest 65535, 65535 passes, while 65536, -1,
    // 1.0 and "1" clear ok_ and give 0.
    std::uint64_t required_integer(const char* key, std::uint64_t largest) {
        const json* found = required(key);
        // A fraction or an exponent makes a float, which is refused like a negative number.
        bool whole = found && (found->is_number_unsigned() ||
                               (found->is_number_integer() && found->get<std::int64_t>() >= 0));
        // Testing whole first keeps get from being called through a null pointer when the field is
        // missing.
        if (!whole || found->get<std::uint64_t>() > largest) {
            ok_ = false;
            return 0;
        }
        return found->get<std::uint64_t>();
    }
    std::optional<bool> optional_boolean(const char* key) {
        const json* found = optional(key);
        if (!found) {
            return std::nullopt;
        }
        if (!found->is_boolean()) {
            ok_ = false;
            return std::nullopt;
        }
        return found->get<bool>();
    }
    void fail() { ok_ = false; }

private:
    const json& value_;
    bool ok_;
};

// The tag of a tagged record, or nothing when it is missing or not a string.
std::optional<std::string> tag_of(const json& value) {
    if (!value.is_object()) {
        return std::nullopt;
    }
    auto found = value.find("kind");
    if (found == value.end() || !found->is_string()) {
        return std::nullopt;
    }
    return found->get<std::string>();
}

Result<ObjectCall> read_object_call(const json& value) {
    static const std::map<std::string, ObjectKind> kinds = {{"note", ObjectKind::note},
                                                            {"history", ObjectKind::history},
                                                            {"settings", ObjectKind::settings},
                                                            {"list", ObjectKind::list}};
    auto tag = tag_of(value);
    if (!tag || !kinds.contains(*tag)) {
        return refused();
    }
    ObjectCall call{kinds.at(*tag), {}, {}};
    // Only these two kinds carry an id. For the others "id" is not an allowed key, so
    // {"kind":"list","id":"x","nonce":"y"} is refused.
    bool with_id = call.kind == ObjectKind::note || call.kind == ObjectKind::history;
    RecordReader reader(value, with_id ? std::set<std::string>{"kind", "id", "nonce"}
                                       : std::set<std::string>{"kind", "nonce"});
    if (with_id) {
        call.id = reader.required_string("id");
    }
    call.nonce = reader.required_string("nonce");
    if (!reader.ok()) {
        return refused();
    }
    return call;
}

std::optional<FamilyKind> family_of(const std::string& tag) {
    if (tag == "notes")
        return FamilyKind::notes;
    if (tag == "history")
        return FamilyKind::history;
    if (tag == "settings")
        return FamilyKind::settings;
    if (tag == "lists")
        return FamilyKind::lists;
    return std::nullopt;
}

Result<FolderCall> read_folder_call(const json& value) {
    auto tag = tag_of(value);
    auto kind = tag ? family_of(*tag) : std::nullopt;
    if (!kind) {
        return refused();
    }
    // For settings and lists a "shard" key refuses the record, even with a null value. For notes
    // and history a missing or null shard reads as not given.
    bool sharded = *kind == FamilyKind::notes || *kind == FamilyKind::history;
    RecordReader reader(
        value, sharded ? std::set<std::string>{"kind", "shard"} : std::set<std::string>{"kind"});
    FolderCall call{*kind, sharded ? reader.optional_string("shard") : std::nullopt};
    if (!reader.ok()) {
        return refused();
    }
    return call;
}

// Names a whole family with no shard, as deleteFolder needs; a "shard" key is refused here for
// every family.
Result<FamilyKind> read_kind_call(const json& value) {
    auto tag = tag_of(value);
    auto kind = tag ? family_of(*tag) : std::nullopt;
    RecordReader reader(value, {"kind"});
    if (!kind || !reader.ok()) {
        return refused();
    }
    return *kind;
}

// A missing or null condition is refused instead of being read as "none", so a put must state one.
// The accepted forms are "none", "create" and {"match": etag} with no second key.
Result<PutCond> read_cond(const json* value) {
    if (!value) {
        return refused();
    }
    if (value->is_string()) {
        if (*value == "none")
            return PutCond{PutCondKind::none, {}};
        if (*value == "create")
            return PutCond{PutCondKind::create, {}};
        return refused();
    }
    if (value->is_object() && value->size() == 1 && value->contains("match") &&
        value->at("match").is_string()) {
        return PutCond{PutCondKind::match, value->at("match").get<std::string>()};
    }
    return refused();
}

struct Variant {
    OpKind kind;
    std::set<std::string> keys;
};

// Built on first use and then kept, so references into it, such as the one read_op_call holds,
// stay valid. A new field must be listed here as well as read in the switch of read_op_call, or
// sending it refuses the record. "kind" is left out because read_op_call adds it.
const std::map<std::string, Variant>& variants() {
    static const std::map<std::string, Variant> table = {
        {"get", {OpKind::get, {"uuid", "object", "versionId", "range"}}},
        {"head", {OpKind::head, {"uuid", "object"}}},
        {"put", {OpKind::put, {"uuid", "object", "cond"}}},
        {"delete", {OpKind::remove, {"uuid", "object"}}},
        {"mpCreate", {OpKind::mp_create, {"uuid"}}},
        {"mpPart", {OpKind::mp_part, {"uuid", "uploadId", "partNumber"}}},
        {"mpComplete", {OpKind::mp_complete, {"uuid", "uploadId", "parts"}}},
        {"mpAbort", {OpKind::mp_abort, {"uuid", "uploadId"}}},
        {"list", {OpKind::list, {"startAfter", "continuation", "maxKeys", "folder", "everything"}}},
        {"bucketHead", {OpKind::bucket_head, {}}},
        {"mkcol", {OpKind::mkcol, {"folder"}}},
        {"propfind", {OpKind::propfind, {"depth", "folder"}}},
        {"deleteFolder", {OpKind::delete_folder, {"folder"}}},
    };
    return table;
}

}  // namespace

std::optional<json> parse_json_unique_keys(std::string_view text) {
    json root;
    UniqueKeyBuilder builder(root);
    bool ok = false;
    try {
        // The final true makes the parser go on to the end of the text, so {} {} fails although
        // its first value is complete.
        ok = json::sax_parse(text.begin(), text.end(), &builder, json::input_format_t::json, true);
    } catch (const json::exception&) {
        ok = false;
    }
    if (!ok) {
        return std::nullopt;
    }
    return root;
}

// The tag picks the variant, whose keys limit what the record may hold; the switch then fills the
// members that this kind uses and the others keep their defaults. A bad field does not return at
// once: it clears the reader's flag, and the check after the switch turns that into a refusal.
Result<OpCall> read_op_call(const json& value) {
    auto tag = tag_of(value);
    if (!tag || !variants().contains(*tag)) {
        return refused();
    }
    const Variant& variant = variants().at(*tag);
    auto keys = variant.keys;
    keys.insert("kind");
    RecordReader reader(value, keys);
    OpCall op{};
    op.kind = variant.kind;
    // The multipart operations pass true: they allow no "object", so the uuid must be there. Get,
    // head, put and delete pass false: uuid and object are both optional, and giving neither or
    // both is not refused here.
    auto read_target = [&](bool required) {
        op.uuid = required ? std::optional(reader.required_string("uuid"))
                           : reader.optional_string("uuid");
        if (!required && variant.keys.contains("object")) {
            if (const json* object = reader.optional("object")) {
                auto read = read_object_call(*object);
                if (!read) {
                    // The nested record was read with its own flag, so without this mark the
                    // operation would be accepted with its object unset.
                    reader.fail();
                } else {
                    op.object = *read;
                }
            }
        }
    };
    switch (op.kind) {
        case OpKind::get:
            read_target(false);
            op.version_id = reader.optional_string("versionId");
            op.range = reader.optional_string("range");
            break;
        case OpKind::head:
        case OpKind::remove:
            read_target(false);
            break;
        case OpKind::put: {
            read_target(false);
            auto cond = read_cond(reader.optional("cond"));
            if (!cond) {
                reader.fail();
            } else {
                op.cond = *cond;
            }
            break;
        }
        case OpKind::mp_create:
            read_target(true);
            break;
        case OpKind::mp_part:
            read_target(true);
            op.upload_id = reader.required_string("uploadId");
            // The bound is the largest 16-bit value, so the cast loses nothing; unchecked, 65536
            // would become 0. The limits for maxKeys and depth match their types in the same way.
            op.part_number =
                static_cast<std::uint16_t>(reader.required_integer("partNumber", 65535));
            break;
        case OpKind::mp_complete: {
            read_target(true);
            op.upload_id = reader.required_string("uploadId");
            const json* parts = reader.required("parts");
            if (!parts || !parts->is_array()) {
                reader.fail();
                break;
            }
            // Parts keep the order in which they were sent, and an empty array gives an empty
            // list. The first bad entry marks the whole operation as failed and ends the loop.
            for (const auto& part : *parts) {
                RecordReader part_reader(part, {"partNumber", "etag"});
                MpPartCall entry{
                    static_cast<std::uint16_t>(part_reader.required_integer("partNumber", 65535)),
                    part_reader.required_string("etag")};
                if (!part_reader.ok()) {
                    reader.fail();
                    break;
                }
                op.parts.push_back(entry);
            }
            break;
        }
        case OpKind::mp_abort:
            read_target(true);
            op.upload_id = reader.required_string("uploadId");
            break;
        case OpKind::list:
            op.start_after = reader.optional_string("startAfter");
            op.continuation = reader.optional_string("continuation");
            op.max_keys =
                static_cast<std::uint32_t>(reader.required_integer("maxKeys", 4294967295u));
            op.everything = reader.optional_boolean("everything");
            // The folder of a list is read by the mkcol case, so both treat it alike: missing or
            // null leaves it unset, and a bad one refuses the record.
            [[fallthrough]];
        case OpKind::mkcol:
            if (const json* folder = reader.optional("folder")) {
                auto read = read_folder_call(*folder);
                if (!read) {
                    reader.fail();
                } else {
                    op.folder = *read;
                }
            }
            break;
        case OpKind::propfind:
            op.depth = static_cast<std::uint8_t>(reader.required_integer("depth", 255));
            if (const json* folder = reader.optional("folder")) {
                auto read = read_folder_call(*folder);
                if (!read) {
                    reader.fail();
                } else {
                    op.folder = *read;
                }
            }
            break;
        case OpKind::bucket_head:
            break;
        case OpKind::delete_folder: {
            const json* folder = reader.required("folder");
            // With no folder the reader is already marked as failed; refused() only gives this
            // branch a result of the same type.
            auto read = folder ? read_kind_call(*folder) : Result<FamilyKind>(refused());
            if (!read) {
                reader.fail();
            } else {
                op.delete_kind = *read;
            }
            break;
        }
    }
    if (!reader.ok()) {
        return refused();
    }
    return op;
}

Result<Call> read_call(const json& value) {
    RecordReader reader(value, {"which", "account", "op"});
    std::string which = reader.required_string("which");
    std::string account = reader.required_string("account");
    const json* op_value = reader.required("op");
    // ok() has to be checked before op_value is dereferenced below, because the pointer is null
    // when "op" is missing or null.
    if (!reader.ok() || (which != "pending" && which != "pinned")) {
        return refused();
    }
    auto op = read_op_call(*op_value);
    if (!op) {
        return op.failure();
    }
    return Call{which == "pending" ? Slot::pending : Slot::pinned, account, *op};
}

Result<Wrapped> read_wrapped(const json& value) {
    RecordReader reader(value, {"call", "b64"});
    const json* call_value = reader.required("call");
    // The text is kept as sent, without decoding. Missing or null leaves it unset, and another
    // type refuses the record.
    auto b64 = reader.optional_string("b64");
    if (!reader.ok()) {
        return refused();
    }
    auto call = read_call(*call_value);
    if (!call) {
        return call.failure();
    }
    return Wrapped{*call, b64};
}

// A repeated key at any depth, also inside "op", is refused by the parse before read_call looks at
// a single field.
Result<Call> read_call_header(std::string_view text) {
    auto value = parse_json_unique_keys(text);
    if (!value) {
        return refused();
    }
    return read_call(*value);
}

}  // namespace tessellarium::own_storage
