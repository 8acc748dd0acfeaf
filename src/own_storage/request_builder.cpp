/*
 * Converts a parsed call record into a StorageOp and then into an HTTP request for S3 or WebDAV
 * storage. to_storage_op settles which target or folder is meant and refuses contradictory fields;
 * build_storage_request checks that the storage kind offers the operation, derives the object or
 * folder name, and fills in method, query, headers and body. Failures are short words such as
 * "bad-name", and the order of the checks decides which word a call with several faults gets.
 * Several tables are indexed by enum value, so they must keep the order of those enums.
 */
#include "own_storage/request_builder.h"

#include "text/hex.h"

#include <algorithm>

namespace tessellarium::own_storage {

namespace {

// Accepts only the 36-character form with dashes at positions 8, 13, 18 and 23 and lower-case
// hexadecimal digits elsewhere. Upper case is refused, so one identifier cannot lead to two
// different keys. The version digit is not examined.
bool is_uuid(std::string_view text) {
    if (text.size() != 36) {
        return false;
    }
    for (std::size_t index = 0; index < text.size(); ++index) {
        bool dash = index == 8 || index == 13 || index == 18 || index == 23;
        if (dash ? text[index] != '-' : !is_lower_hex(text.substr(index, 1))) {
            return false;
        }
    }
    return true;
}

bool is_nonce(std::string_view text) {
    return text.size() == 48 && is_lower_hex(text);
}

// The empty check is needed because all_of is true for an empty range. The cap of 16 digits keeps
// any accepted number within 64 bits.
bool is_digits(std::string_view text) {
    return !text.empty() && text.size() <= 16 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Accepts a single byte range in three forms: "bytes=0-99", "bytes=100-" and "bytes=-500". The two
// numbers are not compared, so "bytes=9-1" passes too.
bool is_range(std::string_view text) {
    if (!text.starts_with("bytes=")) {
        return false;
    }
    text.remove_prefix(6);
    auto dash = text.find('-');
    // A second dash is refused here, which covers "bytes=0--1" and also a list such as
    // "bytes=0-1,4-5".
    if (dash == std::string_view::npos || text.find('-', dash + 1) != std::string_view::npos) {
        return false;
    }
    auto first = text.substr(0, dash);
    auto last = text.substr(dash + 1);
    // With no first number the last one is required, so "bytes=-" fails.
    if (first.empty()) {
        return is_digits(last);
    }
    return is_digits(first) && (last.empty() || is_digits(last));
}

// The length limit is inclusive. Empty text has to be refused explicitly because is_visible_ascii
// returns true for it.
bool is_token(std::string_view text, std::size_t longest) {
    return !text.empty() && text.size() <= longest && is_visible_ascii(text);
}

// These letters must agree with the ones object_key writes, or a folder listing would look where
// no object is stored. The default also catches root, but folder_prefix returns before asking for
// its letter.
char family_letter(FolderChoiceKind kind) {
    switch (kind) {
        case FolderChoiceKind::notes:
            return 'n';
        case FolderChoiceKind::history:
            return 'h';
        case FolderChoiceKind::settings:
            return 's';
        default:
            return 'i';
    }
}

FolderChoiceKind choice_of(FamilyKind kind) {
    switch (kind) {
        case FamilyKind::notes:
            return FolderChoiceKind::notes;
        case FamilyKind::history:
            return FolderChoiceKind::history;
        case FamilyKind::settings:
            return FolderChoiceKind::settings;
        default:
            return FolderChoiceKind::lists;
    }
}

// A missing folder means the account's root. The shard is passed on unchecked; folder_prefix
// judges it.
FolderChoice folder_of(const std::optional<FolderCall>& folder) {
    if (!folder) {
        return FolderChoice{};
    }
    return FolderChoice{choice_of(folder->kind), folder->shard};
}

// Each input character is looked at once, so the "&" of an entity just written is not escaped
// again. Apostrophes stay as they are, which is fine for element text, the one place this is used.
std::string xml_escape(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Also false when the target is missing.
bool blob_only(const StorageOp& op) {
    return op.target && op.target->kind == TargetKind::blob;
}

}  // namespace

bool is_visible_ascii(std::string_view text) {
    // Bytes above 127 fail whether char is signed or not: they are either negative, below '!', or
    // larger than '~'. Space and control characters fail as well.
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '!' && c <= '~'; });
}

std::string percent_encode(std::string_view bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size());
    for (char byte : bytes) {
        // Without the unsigned cast, a byte above 127 could be negative and c >> 4 would index
        // outside digits. As an example, '+' is 0x2B and gives digits 2 and 11, so "%2B".
        auto c = static_cast<unsigned char>(byte);
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     c == '-' || c == '.' || c == '_' || c == '~';
        if (plain) {
            out += byte;
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

// Replaces whatever query the URL had and keeps the order of the pairs. An empty value still gets
// its "=", so {"uploads", ""} becomes "uploads=".
void set_query_pairs(ParsedUrl& url,
                     const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string query;
    for (const auto& [name, value] : pairs) {
        if (!query.empty()) {
            query += '&';
        }
        query += percent_encode(name) + "=" + percent_encode(value);
    }
    url.query = query;
}

Result<ParsedUrl> parse_request_url(std::string_view text) {
    auto url = parse_url(text);
    if (!url) {
        return fail("bad-url");
    }
    return *url;
}

std::string authority_text(const Pin& pin) {
    return pin.port ? pin.host + ":" + std::to_string(*pin.port) : pin.host;
}

Result<StorageTarget> resolve_target(const std::optional<std::string>& uuid,
                                     const std::optional<ObjectCall>& object) {
    // Equal flags mean both or neither were given, and exactly one is required.
    if (uuid.has_value() == object.has_value()) {
        return fail("bad-request");
    }
    if (uuid) {
        return StorageTarget{TargetKind::blob, *uuid, {}, {}};
    }
    // Indexed by the number of the object's kind, so the order here must follow ObjectKind. A
    // mismatch would compile and quietly send objects to another family's keys.
    static constexpr TargetKind kinds[] = {TargetKind::note, TargetKind::history,
                                           TargetKind::settings, TargetKind::list};
    return StorageTarget{kinds[static_cast<int>(object->kind)], {}, object->id, object->nonce};
}

Result<StorageOp> to_storage_op(const OpCall& call) {
    StorageOp op{};
    // Stores the target in op as a side effect, so the cases below only have to look at the
    // failure.
    auto with_target = [&]() -> Result<Done> {
        auto target = resolve_target(call.uuid, call.object);
        if (!target) {
            return target.failure();
        }
        op.target = *target;
        return Done{};
    };
    switch (call.kind) {
        case OpKind::get: {
            if (auto status = with_target(); !status) {
                return status.failure();
            }
            // The two cannot be combined because a version belongs to a plain get and a range to
            // ranged_get.
            if (call.version_id && call.range) {
                return fail("bad-query");
            }
            // A ranged read gets an index of its own, which is how WebDAV, whose list of offered
            // operations has no ranged_get, refuses it with "wrong-kind".
            if (call.range) {
                op.index = StorageOpIndex::ranged_get;
                op.range = *call.range;
            } else {
                op.index = StorageOpIndex::get;
                op.version_id = call.version_id;
            }
            return op;
        }
        case OpKind::head:
        case OpKind::put:
        case OpKind::remove:
        case OpKind::mp_create:
        case OpKind::mp_part:
        case OpKind::mp_complete:
        case OpKind::mp_abort: {
            if (auto status = with_target(); !status) {
                return status.failure();
            }
            // Indexed by the number of call.kind. The get entry is never picked here, but it holds
            // the first place so that the others line up. A plain cast would not do, since
            // StorageOpIndex has ranged_get between get and head.
            static constexpr StorageOpIndex indexes[] = {
                StorageOpIndex::get,         StorageOpIndex::head,      StorageOpIndex::put,
                StorageOpIndex::remove,      StorageOpIndex::mp_create, StorageOpIndex::mp_part,
                StorageOpIndex::mp_complete, StorageOpIndex::mp_abort};
            op.index = indexes[static_cast<int>(call.kind)];
            // Copied for all of these kinds alike; build_storage_request reads just the fields
            // that its operation uses.
            op.cond = call.cond;
            op.upload_id = call.upload_id;
            op.part_number = call.part_number;
            op.parts = call.parts;
            return op;
        }
        case OpKind::list:
            op.index = StorageOpIndex::list;
            if (call.folder && call.everything) {
                return fail("bad-request");
            }
            if (call.everything) {
                // An explicit false is refused instead of being treated like a missing field.
                if (!*call.everything) {
                    return fail("bad-request");
                }
                op.scope = ListScope::everything;
            } else if (call.folder) {
                op.scope = ListScope::folder;
                op.folder = folder_of(call.folder);
            }
            // With neither folder nor everything, scope keeps its default. The markers and the
            // count are passed on as read, and their limits are checked when the request is built.
            op.start_after = call.start_after;
            op.continuation = call.continuation;
            op.max_keys = call.max_keys;
            return op;
        case OpKind::bucket_head:
            op.index = StorageOpIndex::bucket_head;
            return op;
        case OpKind::mkcol:
            op.index = StorageOpIndex::make_folder;
            op.folder = folder_of(call.folder);
            return op;
        case OpKind::propfind:
            // The builder sends any depth other than 0 as "1", so a larger value has to be stopped
            // here or it would silently change meaning.
            if (call.depth > 1) {
                return fail("bad-query");
            }
            op.index = StorageOpIndex::folder_listing;
            op.folder = folder_of(call.folder);
            op.depth = call.depth;
            return op;
        case OpKind::delete_folder:
            op.index = StorageOpIndex::delete_folder;
            // No shard is ever set, so the deletion covers a whole family folder, and choice_of
            // cannot return root.
            op.folder = FolderChoice{choice_of(call.delete_kind), std::nullopt};
            return op;
    }
    // Reached only if call.kind holds a value outside the cases above.
    return fail("bad-request");
}

// Produces "<account>/<uuid>" for a blob, "<account>/n/0f/<id>.<nonce>" for a note whose id starts
// with 0f, and "<account>/s/<nonce>" for settings. The identifier parts are checked first, so they
// cannot bring in a slash or a dot; the account is used as given.
Result<std::string> object_key(const StorageTarget& target, const std::string& account) {
    switch (target.kind) {
        case TargetKind::blob:
            if (!is_uuid(target.uuid)) {
                return fail("bad-name");
            }
            return account + "/" + target.uuid;
        case TargetKind::note:
        case TargetKind::history:
            if (!is_uuid(target.id) || !is_nonce(target.nonce)) {
                return fail("bad-name");
            }
            // The shard is the first two characters of the id, which is why folder_prefix accepts
            // shards of exactly two lower-case hexadecimal digits.
            return account + (target.kind == TargetKind::note ? "/n/" : "/h/") +
                   target.id.substr(0, 2) + "/" + target.id + "." + target.nonce;
        case TargetKind::settings:
        case TargetKind::list:
            if (!is_nonce(target.nonce)) {
                return fail("bad-name");
            }
            return account + (target.kind == TargetKind::settings ? "/s/" : "/i/") + target.nonce;
    }
    return fail("bad-name");
}

// The result always ends in a slash, so used as a listing prefix it cannot also match a sibling
// whose name merely starts the same way.
Result<std::string> folder_prefix(const FolderChoice& choice, const std::string& account) {
    if (choice.kind == FolderChoiceKind::root) {
        return account + "/";
    }
    std::string prefix = account + "/" + family_letter(choice.kind) + "/";
    if (choice.shard) {
        // Only note and history keys have the two-character level, so a shard on settings or lists
        // is refused.
        bool sharded =
            choice.kind == FolderChoiceKind::notes || choice.kind == FolderChoiceKind::history;
        if (!sharded || choice.shard->size() != 2 || !is_lower_hex(*choice.shard)) {
            return fail("bad-name");
        }
        prefix += *choice.shard + "/";
    }
    return prefix;
}

Result<HeaderList> put_headers(const StorageTarget& target, const PutCond& condition) {
    // Everything except a blob may only be created, never overwritten, so both an unconditional
    // put and an if-match put are refused.
    if (target.kind != TargetKind::blob && condition.kind != PutCondKind::create) {
        return fail("bad-header");
    }
    HeaderList headers = {{"content-type", "application/octet-stream"}};
    if (condition.kind == PutCondKind::create) {
        // With "*" the server stores the object only if nothing exists under that key yet.
        headers.emplace_back("if-none-match", "*");
    } else if (condition.kind == PutCondKind::match) {
        const std::string& etag = condition.etag;
        // Requires a strong etag with its quotes, 256 characters at most including them. The size
        // test comes first, so front and back are not called on empty text and a lone quote does
        // not count as both ends. W/"e" fails on its first character, while an empty pair of
        // quotes passes.
        bool strong = etag.size() >= 2 && etag.size() <= 256 && etag.front() == '"' &&
                      etag.back() == '"' &&
                      std::all_of(etag.begin() + 1, etag.end() - 1,
                                  [](char c) { return c >= '!' && c <= '~' && c != '"'; });
        if (!strong) {
            return fail("bad-header");
        }
        headers.emplace_back("if-match", etag);
    }
    return headers;
}

Result<StorageHttpRequest> build_storage_request(const Pin& pin, const StorageOp& op) {
    using Index = StorageOpIndex;
    std::string base;
    std::string prefix;
    std::string expected_host = pin.host;
    bool s3 = pin.is_s3();
    if (s3 && pin.s3().style == "host") {
        base = "https://" + pin.s3().bucket + "." + authority_text(pin);
        prefix = "/";
        // The port is left out because it is compared separately at the end.
        expected_host = pin.s3().bucket + "." + pin.host;
    } else if (s3) {
        base = "https://" + authority_text(pin);
        prefix = "/" + pin.s3().bucket + "/";
    } else {
        base = "https://" + authority_text(pin);
        // The folder is used as it stands, with no separator added, so it must already start and
        // end with a slash and be percent-encoded, as in "/dav/a%20b/".
        prefix = pin.webdav().folder;
    }

    // What the storage kind offers at all.
    static constexpr Index s3_kinds[] = {Index::get,     Index::ranged_get,  Index::head,
                                         Index::put,     Index::remove,      Index::mp_create,
                                         Index::mp_part, Index::mp_complete, Index::mp_abort,
                                         Index::list,    Index::bucket_head};
    static constexpr Index webdav_kinds[] = {
        Index::get,         Index::head,           Index::put,          Index::remove,
        Index::make_folder, Index::folder_listing, Index::delete_folder};
    bool offered =
        s3 ? std::find(std::begin(s3_kinds), std::end(s3_kinds), op.index) != std::end(s3_kinds)
           : std::find(std::begin(webdav_kinds), std::end(webdav_kinds), op.index) !=
                 std::end(webdav_kinds);
    // Runs before the name is derived, so a bucket head on WebDAV is "wrong-kind" whatever else
    // the call holds.
    if (!offered) {
        return fail("wrong-kind");
    }

    // The name: the target's key first, so a bad name wins over every other rule.
    std::string name;
    // Relies on the numbering of StorageOpIndex: the values from get to mp_abort are the ones that
    // act on a target. A new operation placed in that stretch would be required to have one.
    bool object_operation = op.index <= Index::mp_abort;
    if (object_operation) {
        // The switch below dereferences op.target for these operations without asking again, so
        // this guard must stay ahead of it.
        if (!op.target) {
            return fail("bad-request");
        }
        auto key = object_key(*op.target, pin.account);
        if (!key) {
            return key.failure();
        }
        name = *key;
    } else if (op.index == Index::make_folder || op.index == Index::folder_listing ||
               op.index == Index::delete_folder) {
        auto folder = folder_prefix(op.folder, pin.account);
        if (!folder) {
            return folder.failure();
        }
        name = *folder;
    }

    StorageHttpRequest request;
    std::vector<std::pair<std::string, std::string>> query;
    // Has to be set together with query: it decides whether the pairs are written, and the final
    // comparison expects a query exactly when it is true.
    bool has_query = false;
    auto upload_id_ok = [&] { return is_token(op.upload_id, 1024); };

    switch (op.index) {
        case Index::get:
            request.method = "GET";
            if (op.version_id) {
                if (!s3) {
                    // On WebDAV the word depends on the target: a blob gets "wrong-kind" because
                    // this storage has no versions to offer, and any other target gets
                    // "bad-query", as it does on S3.
                    return fail(op.target->kind == TargetKind::blob ? "wrong-kind" : "bad-query");
                }
                if (op.target->kind != TargetKind::blob || !is_token(*op.version_id, 1024)) {
                    return fail("bad-query");
                }
                query = {{"versionId", *op.version_id}};
                has_query = true;
            }
            break;
        case Index::ranged_get:
            request.method = "GET";
            // Ranges are for blobs; a note with a well-formed range still fails.
            if (op.target->kind != TargetKind::blob || !is_range(op.range)) {
                return fail("bad-header");
            }
            request.headers = {{"range", op.range}};
            break;
        case Index::head:
            request.method = "HEAD";
            break;
        case Index::put: {
            request.method = "PUT";
            auto headers = put_headers(*op.target, op.cond);
            if (!headers) {
                return headers.failure();
            }
            request.headers = *headers;
            break;
        }
        case Index::remove:
            request.method = "DELETE";
            break;
        case Index::mp_create:
            if (!blob_only(op)) {
                return fail("bad-name");
            }
            request.method = "POST";
            query = {{"uploads", ""}};
            has_query = true;
            request.headers = {{"content-type", "application/octet-stream"}};
            break;
        case Index::mp_part:
            if (!blob_only(op)) {
                return fail("bad-name");
            }
            // S3 numbers parts from 1 to 10000, a narrower span than the 16-bit field can hold.
            if (!upload_id_ok() || op.part_number < 1 || op.part_number > 10000) {
                return fail("bad-query");
            }
            request.method = "PUT";
            query = {{"partNumber", std::to_string(op.part_number)}, {"uploadId", op.upload_id}};
            has_query = true;
            request.headers = {{"content-type", "application/octet-stream"}};
            break;
        case Index::mp_complete: {
            if (!blob_only(op)) {
                return fail("bad-name");
            }
            if (!upload_id_ok() || op.parts.empty() || op.parts.size() > 10000) {
                return fail("bad-query");
            }
            std::string document = "<CompleteMultipartUpload>";
            for (std::size_t index = 0; index < op.parts.size(); ++index) {
                const auto& part = op.parts[index];
                // The characters "&", "<" and ">" are refused outright, so the quotes of an etag
                // are all that xml_escape has left to change.
                bool etag_ok =
                    is_token(part.etag, 256) && part.etag.find_first_of("&<>") == std::string::npos;
                // Parts must be numbered 1, 2, 3 without gaps or repeats. In a list of 1 and 3,
                // the second entry has index 1 and should be 2, so the call fails.
                if (part.part_number != index + 1 || !etag_ok) {
                    return fail("bad-query");
                }
                document += "<Part><PartNumber>" + std::to_string(part.part_number) +
                            "</PartNumber><ETag>" + xml_escape(part.etag) + "</ETag></Part>";
            }
            document += "</CompleteMultipartUpload>";
            request.method = "POST";
            query = {{"uploadId", op.upload_id}};
            has_query = true;
            request.headers = {{"content-type", "application/xml"}};
            request.body = document;
            break;
        }
        case Index::mp_abort:
            if (!blob_only(op)) {
                return fail("bad-name");
            }
            if (!upload_id_ok()) {
                return fail("bad-query");
            }
            // The method and URL path match those of remove, so the uploadId query is all that
            // makes this drop an unfinished upload and not the stored object.
            request.method = "DELETE";
            query = {{"uploadId", op.upload_id}};
            has_query = true;
            break;
        case Index::list: {
            if (op.max_keys < 1 || op.max_keys > 1000) {
                return fail("bad-query");
            }
            // A continuation token already fixes where a listing resumes, so a start key beside it
            // is refused. The next check allows a start key only in the default scope, because it
            // names a blob directly under the account.
            if (op.start_after && op.continuation) {
                return fail("bad-query");
            }
            if (op.start_after && op.scope != ListScope::neither) {
                return fail("bad-query");
            }
            std::string list_prefix = pin.account + "/";
            if (op.scope == ListScope::folder) {
                auto folder = folder_prefix(op.folder, pin.account);
                if (!folder) {
                    return folder.failure();
                }
                list_prefix = *folder;
            }
            std::string start_after;
            if (op.start_after) {
                // The caller gives a bare blob uuid. Running it through object_key checks it and
                // adds the account, since S3 compares start-after with full keys.
                auto key = object_key(StorageTarget{TargetKind::blob, *op.start_after, {}, {}},
                                      pin.account);
                if (!key) {
                    return key.failure();
                }
                start_after = *key;
            }
            if (op.continuation && !is_token(*op.continuation, 1024)) {
                return fail("bad-query");
            }
            request.method = "GET";
            query = {{"list-type", "2"}, {"prefix", list_prefix}};
            // With the delimiter, S3 returns keys at one level and groups deeper ones into common
            // prefixes. Leaving it out makes the listing reach every key below the prefix.
            if (op.scope != ListScope::everything) {
                query.emplace_back("delimiter", "/");
            }
            if (op.start_after) {
                query.emplace_back("start-after", start_after);
            }
            if (op.continuation) {
                query.emplace_back("continuation-token", *op.continuation);
            }
            query.emplace_back("max-keys", std::to_string(op.max_keys));
            has_query = true;
            break;
        }
        case Index::bucket_head:
            request.method = "HEAD";
            break;
        case Index::make_folder:
            request.method = "MKCOL";
            break;
        case Index::folder_listing:
            request.method = "PROPFIND";
            request.headers = {{"depth", op.depth == 0 ? "0" : "1"},
                               {"content-type", "application/xml; charset=utf-8"}};
            request.body = std::string(folder_listing_document);
            break;
        case Index::delete_folder:
            // The folder name ends in a slash, and a WebDAV DELETE on a collection removes its
            // contents too.
            request.method = "DELETE";
            break;
        // In neither list of offered operations, so it was already refused above; the case keeps
        // the switch complete.
        case Index::restore_top:
            return fail("wrong-kind");
    }

    // Parsed without the query, which is added afterwards in encoded form, so query values have no
    // influence on how the host and path are read.
    auto url = parse_request_url(base + prefix + name);
    if (!url) {
        return url.failure();
    }
    if (has_query) {
        set_query_pairs(*url, query);
    }
    // Any normalising by the parser shows up as a difference: a host with capitals comes back in
    // lower case, and a path with ".." comes back shortened. The pin must therefore hold its host
    // and folder in the form the parser returns.
    bool matches = url->scheme == "https" && url->host == expected_host && url->port == pin.port &&
                   url->path == prefix + name && url->username.empty() && url->password.empty() &&
                   !url->fragment && url->query.has_value() == has_query;
    if (!matches) {
        return fail("bad-url");
    }
    request.url = *url;
    return request;
}

}  // namespace tessellarium::own_storage
