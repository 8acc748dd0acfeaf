/*
 * Handles the restore side of own storage: it opens a session on one storage place, turns JSON
 * calls into HTTP requests and reshapes the replies into account listings. A call passes through
 * read_restore_call, then prepare_restore_read; the request is sent elsewhere, and its reply comes
 * back to finish_restore_read. These steps share the session held in State, whose generation
 * number ties a reply or a prompt answer to the session it was made for. Failures travel as short
 * codes such as "bad-request" or "no-session". A watch runs beside this, with restore_watch_round
 * reporting the time left and apply_go_on_answer renewing or closing the session.
 */
#include "own_storage/restore.h"

#include "own_storage/accounts.h"
#include "own_storage/storage_address.h"
#include "own_storage/url.h"
#include "text/hex.h"
#include "text/utf8.h"
#include "text/utf8_append.h"

#include <algorithm>
#include <set>

namespace tessellarium::own_storage {

namespace {

using nlohmann::json;

// Accounts and session ids share this form: exactly 64 lowercase hex characters. Since '/' is not
// a hex digit, the listing parsers also rely on this test to refuse deeper paths.
bool is_account(std::string_view text) {
    return text.size() == 64 && is_lower_hex(text);
}

bool xml_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Byte order marks are removed at the very front and again after each leading whitespace
// character, so a mark that follows a newline goes too. At the end just whitespace is cut. The
// result is a view into the caller's text and lives no longer than it.
std::string_view strip(std::string_view text) {
    while (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    }
    while (!text.empty() && xml_space(text.front())) {
        text.remove_prefix(1);
        while (text.starts_with("\xEF\xBB\xBF")) {
            text.remove_prefix(3);
        }
    }
    while (!text.empty() && xml_space(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Replaces the five predefined XML entities and numeric character references in a single pass, so
// the output is not decoded twice: "&amp;lt;" becomes "&lt;", not "<". Anything unrecognised stays
// in the text as written.
std::string decode_entities(std::string_view text) {
    std::string out;
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (text[index] != '&') {
            out += text[index];
            continue;
        }
        auto end = text.find(';', index + 1);
        // Eight characters are enough for the longest plain reference, "#x10FFFF". With a longer
        // gap the '&' is taken as ordinary text, and scanning resumes at the character right after
        // it.
        if (end == std::string_view::npos || end - index - 1 > 8) {
            out += '&';
            continue;
        }
        std::string_view name = text.substr(index + 1, end - index - 1);
        std::optional<std::string> replacement;
        if (name == "lt")
            replacement = "<";
        else if (name == "gt")
            replacement = ">";
        else if (name == "amp")
            replacement = "&";
        else if (name == "quot")
            replacement = "\"";
        else if (name == "apos")
            replacement = "'";
        else if (name.size() >= 2 && name[0] == '#') {
            // For "&#x41;" the name is "#x41", so the digits "41" are read in base 16 and give 65,
            // the letter A. Just a lowercase 'x' selects hex; in "#X41" the 'X' fails as a decimal
            // digit.
            bool hex = name[1] == 'x';
            std::string_view digits = name.substr(hex ? 2 : 1);
            std::uint64_t value = 0;
            bool ok = !digits.empty();
            for (char c : digits) {
                int digit = hex ? hex_digit_value(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
                if (digit < 0) {
                    ok = false;
                    break;
                }
                value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
                // Checked after each digit, so value stays small enough that the next
                // multiplication cannot overflow, however many digits there are.
                if (value > 0x10FFFF) {
                    ok = false;
                    break;
                }
            }
            // Surrogate code points have no valid UTF-8 form, so such a reference is left
            // undecoded.
            if (ok && !(value >= 0xD800 && value <= 0xDFFF)) {
                replacement.emplace();
                append_utf8(*replacement, static_cast<char32_t>(value));
            }
        }
        if (replacement) {
            out += *replacement;
            // Jumps to the semicolon; the loop's increment then steps past it.
            index = end;
        } else {
            out += '&';
        }
    }
    return out;
}

// The texts of every element of this local name that holds only text, nesting ignored.
std::vector<std::string> element_texts(std::string_view text, std::string_view name) {
    std::vector<std::string> found;
    std::size_t position = 0;
    while ((position = text.find('<', position)) != std::string_view::npos) {
        auto close = text.find('>', position);
        if (close == std::string_view::npos) {
            break;
        }
        std::string_view tag = text.substr(position + 1, close - position - 1);
        // Moves just past the opening tag, not past the whole element, so children of a skipped or
        // non-matching element are still visited.
        position = close + 1;
        // Closing tags, declarations, comments and self-closing tags hold no text to collect. An
        // empty element written as "<Prefix/>" therefore adds no entry, while "<Prefix></Prefix>"
        // adds an empty string.
        if (tag.empty() || tag[0] == '/' || tag[0] == '?' || tag[0] == '!' || tag.back() == '/') {
            continue;
        }
        auto space = std::find_if(tag.begin(), tag.end(), xml_space);
        std::string_view full(tag.data(), static_cast<std::size_t>(space - tag.begin()));
        auto colon = full.find(':');
        std::string_view local = colon == std::string_view::npos ? full : full.substr(colon + 1);
        if (local != name) {
            continue;
        }
        auto next = text.find('<', position);
        if (next == std::string_view::npos) {
            break;
        }
        std::string end_tag = "</" + std::string(full);
        std::string_view rest = text.substr(next);
        // The next tag has to be this element's own end tag, otherwise the element has children
        // and is passed over. Looking at the character after the name keeps "</hrefs>" from
        // closing "<href>".
        if (rest.starts_with(end_tag) && rest.size() > end_tag.size() &&
            (rest[end_tag.size()] == '>' || xml_space(rest[end_tag.size()]))) {
            found.push_back(decode_entities(text.substr(position, next - position)));
        }
    }
    return found;
}

bool is_token(std::string_view text) {
    return !text.empty() && text.size() <= 1024 && is_visible_ascii(text);
}

// Absent and null both mean "not given" and leave ok alone; a value of another type clears it.
// Neither this helper nor required_text sets ok back to true, so a caller can read several fields
// and test ok once at the end.
std::optional<std::string> optional_text(const json& object, const char* key, bool& ok) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        return std::nullopt;
    }
    if (!found->is_string()) {
        ok = false;
        return std::nullopt;
    }
    return found->get<std::string>();
}

std::string required_text(const json& object, const char* key, bool& ok) {
    auto found = object.find(key);
    if (found == object.end() || !found->is_string()) {
        ok = false;
        return {};
    }
    return found->get<std::string>();
}

}  // namespace

// Ors together the differences of all bytes instead of stopping at the first one, so the time
// taken does not tell how many leading characters matched. Texts of unequal length return early,
// which reveals the length alone.
bool constant_time_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    unsigned char difference = 0;
    for (std::size_t index = 0; index < a.size(); ++index) {
        difference |= static_cast<unsigned char>(a[index] ^ b[index]);
    }
    return difference == 0;
}

// Separates two kinds of refusal: "wrong-kind" for a recognised operation that restore does not
// offer, and "bad-request" for a malformed call. The wrong-kind tests come first, so a forbidden
// operation gets that code even when its other fields are broken.
Result<RestoreCall> read_restore_call(const json& arguments) {
    const json* object = &arguments;
    // The arguments may be the call object itself or an array holding just that object.
    if (arguments.is_array() && arguments.size() == 1) {
        object = &arguments[0];
    }
    if (!object->is_object()) {
        return fail("bad-request");
    }
    if (object->contains("b64")) {
        return fail("wrong-kind");
    }
    auto call = object->find("call");
    const json* op = nullptr;
    if (call != object->end() && call->is_object()) {
        auto found = call->find("op");
        if (found != call->end() && found->is_object()) {
            op = &*found;
        }
    }
    static const std::set<std::string> forbidden = {
        "put",      "delete",     "mkcol",    "deleteFolder", "head",       "list",
        "propfind", "bucketHead", "mpCreate", "mpPart",       "mpComplete", "mpAbort"};
    // op is set only if "call" is an object with an object "op" inside. The null check below
    // therefore also covers the later dereference of call.
    if (op) {
        auto kind = op->find("kind");
        if (kind != op->end() && kind->is_string() &&
            forbidden.contains(kind->get<std::string>())) {
            return fail("wrong-kind");
        }
        auto target = op->find("object");
        if (target != op->end() && target->is_object()) {
            auto object_kind = target->find("kind");
            if (object_kind != target->end() && *object_kind == "history") {
                return fail("wrong-kind");
            }
        }
    }
    if (!op) {
        return fail("bad-request");
    }
    bool ok = true;
    RestoreCall read;
    read.session = required_text(*call, "session", ok);
    std::string kind = required_text(*op, "kind", ok);
    if (kind == "top") {
        read.kind = RestoreOpKind::top;
        read.continuation = optional_text(*op, "continuation", ok);
    } else if (kind == "lists") {
        read.kind = RestoreOpKind::lists;
        read.account = required_text(*op, "account", ok);
        read.continuation = optional_text(*op, "continuation", ok);
    } else if (kind == "get") {
        read.kind = RestoreOpKind::get;
        read.account = required_text(*op, "account", ok);
        read.uuid = optional_text(*op, "uuid", ok);
        auto target = op->find("object");
        if (target != op->end() && !target->is_null()) {
            // A target that is not an object gets an empty kind, which matches no branch and ends
            // as "bad-request".
            std::string object_kind = target->is_object() ? required_text(*target, "kind", ok) : "";
            ObjectCall object_call;
            if (object_kind == "note") {
                object_call = {ObjectKind::note, required_text(*target, "id", ok),
                               required_text(*target, "nonce", ok)};
            } else if (object_kind == "settings" || object_kind == "list") {
                object_call = {object_kind == "list" ? ObjectKind::list : ObjectKind::settings,
                               {},
                               required_text(*target, "nonce", ok)};
            } else {
                ok = false;
            }
            read.object = object_call;
        }
        // A get names its target in exactly one way, by uuid or by object; both together or
        // neither is refused.
        if (read.uuid.has_value() == read.object.has_value()) {
            ok = false;
        }
    } else {
        ok = false;
    }
    if (!ok) {
        return fail("bad-request");
    }
    return read;
}

// The secret and id are checked before State is touched, so a refused call leaves a running
// session as it was. The result is true when no watch is marked as running and one has to be
// started.
Result<bool> open_restore_session(State& state, const Pin& place, std::string_view typed,
                                  const std::string& id, const Instant& now) {
    auto secret = check_storage_secret(typed, place.is_s3());
    if (!secret) {
        return secret.failure();
    }
    if (!is_account(id)) {
        return fail("failed");
    }
    // Each session gets a new generation, so a reply to a request of the replaced session no
    // longer matches in finish_restore_read.
    state.use_counter += 1;
    state.expired_session.reset();
    state.restore_session.reset();
    state.restore_session.emplace();
    RestoreSession& session = *state.restore_session;
    session.id = id;
    session.place = place;
    session.secret = *secret;
    session.started = now;
    session.last_used = now;
    session.generation = state.use_counter;
    wipe(*secret);
    // restore_open outlives the session and is cleared by restore_watch_round. If a session ends
    // and another opens before that round runs, this stays false and the same watch carries on,
    // instead of two running at once.
    bool start_watch = !state.restore_open;
    state.restore_open = true;
    return start_watch;
}

// Forgetting the expired id as well makes later calls with it fail as "no-session" rather than
// "time-up". restore_open is left set for the next watch round to clear.
void end_restore_session(State& state) {
    state.restore_session.reset();
    state.expired_session.reset();
}

// Checks the caller's session id, then builds the request by one of two routes: gets and list
// reads go through build_storage_request with a pin for the account, while the top listing is put
// together here. The session's place, secret and generation are copied into the result, so it does
// not depend on the session staying alive.
Result<PreparedRestoreRead> prepare_restore_read(State& state, const RestoreCall& call,
                                                 const Instant& now) {
    if (!state.restore_session || !constant_time_equal(state.restore_session->id, call.session)) {
        // An id that ran out of time gets its own code, so the caller can tell expiry from an
        // unknown session.
        if (state.expired_session && constant_time_equal(*state.expired_session, call.session)) {
            return fail("time-up");
        }
        return fail("no-session");
    }
    RestoreSession& session = *state.restore_session;
    const Pin& place = session.place;
    PreparedRestoreRead prepared;
    prepared.top = call.kind == RestoreOpKind::top;
    if (call.kind == RestoreOpKind::get || call.kind == RestoreOpKind::lists) {
        auto pin = restore_pin(call.account, place);
        if (!pin) {
            return pin.failure();
        }
        StorageOp op{};
        if (call.kind == RestoreOpKind::get) {
            auto target = resolve_target(call.uuid, call.object);
            if (!target) {
                return target.failure();
            }
            op.index = StorageOpIndex::get;
            op.target = *target;
        } else if (place.is_s3()) {
            op.index = StorageOpIndex::list;
            op.scope = ListScope::folder;
            op.folder = FolderChoice{FolderChoiceKind::lists, std::nullopt};
            op.continuation = call.continuation;
            op.max_keys = 1000;
        } else {
            // Folder listings over WebDAV are not paged, so a continuation has no meaning here.
            if (call.continuation) {
                return fail("bad-query");
            }
            op.index = StorageOpIndex::folder_listing;
            op.folder = FolderChoice{FolderChoiceKind::lists, std::nullopt};
            op.depth = 1;
        }
        auto request = build_storage_request(*pin, op);
        if (!request) {
            return request.failure();
        }
        prepared.request = *request;
        prepared.index = op.index;
    } else {
        std::optional<std::string> token;
        if (call.continuation) {
            // The caller holds a handle such as "page-1", not the server's token; the token is
            // looked up in the session. The pair is not cleared here, so if sending fails the same
            // handle can be tried again.
            if (!session.paging ||
                !constant_time_equal(session.paging->first, *call.continuation)) {
                return fail("bad-request");
            }
            if (!place.is_s3()) {
                return fail("bad-query");
            }
            token = session.paging->second;
        }
        std::string authority = authority_text(place);
        std::string expected_host = place.host;
        std::string expected_path;
        StorageHttpRequest request;
        std::string text;
        if (place.is_s3()) {
            if (place.s3().style == "host") {
                expected_host = place.s3().bucket + "." + place.host;
                text = "https://" + place.s3().bucket + "." + authority + "/";
                expected_path = "/";
            } else {
                text = "https://" + authority + "/" + place.s3().bucket + "/";
                expected_path = "/" + place.s3().bucket + "/";
            }
            request.method = "GET";
        } else {
            text = "https://" + authority + place.webdav().folder;
            expected_path = place.webdav().folder;
            request.method = "PROPFIND";
            request.headers = {{"depth", "1"}, {"content-type", "application/xml; charset=utf-8"}};
            request.body = std::string(folder_listing_document);
        }
        auto url = parse_request_url(text);
        if (!url) {
            return url.failure();
        }
        if (place.is_s3()) {
            // The "/" delimiter makes S3 group keys by their first folder, so each account shows
            // up once as a common prefix instead of once per object.
            std::vector<std::pair<std::string, std::string>> pairs = {{"list-type", "2"},
                                                                      {"delimiter", "/"}};
            if (token) {
                if (!is_token(*token)) {
                    return fail("bad-query");
                }
                pairs.emplace_back("continuation-token", *token);
            }
            pairs.emplace_back("max-keys", "1000");
            set_query_pairs(*url, pairs);
        }
        // Compares the parsed URL with the pinned place piece by piece. A bucket or folder whose
        // characters shift the host, path, query or fragment, such as a folder containing '?', is
        // refused before the secret is attached.
        bool matches = url->scheme == "https" && url->username.empty() && url->password.empty() &&
                       url->host == expected_host && url->port == place.port &&
                       url->path == expected_path && !url->fragment &&
                       url->query.has_value() == place.is_s3();
        if (!matches) {
            return fail("bad-url");
        }
        request.url = *url;
        prepared.request = request;
        prepared.index = StorageOpIndex::restore_top;
    }
    // Last gate for both routes: no other HTTP method leaves this function, whatever the request
    // builder returned.
    if (prepared.request.method != "GET" && prepared.request.method != "PROPFIND") {
        return fail("wrong-kind");
    }
    session.last_used = now;
    prepared.place = place;
    prepared.secret = session.secret;
    prepared.generation = session.generation;
    return prepared;
}

// Returns nothing, rather than a partial list, when the answer is cut off or lacks its paging
// state. The set removes duplicates and puts the accounts in sorted order.
std::optional<AccountListing> parse_s3_account_listing(std::string_view body) {
    if (!is_valid_utf8(body)) {
        return std::nullopt;
    }
    std::string_view text = strip(body);
    if (text.find("<ListBucketResult") == std::string_view::npos ||
        !text.ends_with("</ListBucketResult>")) {
        return std::nullopt;
    }
    AccountListing listing;
    std::set<std::string> accounts;
    for (const auto& prefix : element_texts(text, "Prefix")) {
        // An account folder is 64 hex characters plus '/', hence 65. Other prefixes, including the
        // one that echoes the request, are ignored.
        if (prefix.size() == 65 && prefix.back() == '/' && is_account(prefix.substr(0, 64))) {
            accounts.insert(prefix.substr(0, 64));
        }
    }
    listing.accounts.assign(accounts.begin(), accounts.end());
    auto truncated = element_texts(text, "IsTruncated");
    if (truncated.empty()) {
        return std::nullopt;
    }
    std::string flag(strip(truncated.front()));
    if (flag == "true") {
        auto tokens = element_texts(text, "NextContinuationToken");
        // A truncated page without a usable token is an error; accepting it would pass off an
        // incomplete list as the whole one.
        if (tokens.empty() || !is_token(tokens.front())) {
            return std::nullopt;
        }
        listing.token = tokens.front();
    } else if (flag != "false") {
        return std::nullopt;
    }
    return listing;
}

std::optional<AccountListing> parse_webdav_account_listing(std::string_view body,
                                                           std::string_view folder) {
    if (!is_valid_utf8(body)) {
        return std::nullopt;
    }
    std::string_view text = strip(body);
    if (text.starts_with("<?xml")) {
        auto end = text.find("?>");
        if (end == std::string_view::npos) {
            return std::nullopt;
        }
        text = strip(text.substr(end + 2));
    }
    if (!text.starts_with('<') || !text.ends_with('>')) {
        return std::nullopt;
    }
    // The text is known to start with '<' and end with '>', so this search succeeds and the
    // subtraction below cannot wrap.
    auto first_close = text.find('>');
    std::string_view first = text.substr(1, first_close - 1);
    if (first.empty() || first[0] == '/' || first[0] == '?' || first[0] == '!' ||
        first.back() == '/') {
        return std::nullopt;
    }
    auto space = std::find_if(first.begin(), first.end(), xml_space);
    std::string_view root(first.data(), static_cast<std::size_t>(space - first.begin()));
    auto colon = root.rfind(':');
    if ((colon == std::string_view::npos ? root : root.substr(colon + 1)) != "multistatus") {
        return std::nullopt;
    }
    // The last closing tag must repeat the root name, prefix included, so a body that breaks off
    // midway is refused even if it happens to end in '>'.
    auto last_end = text.rfind("</");
    if (last_end == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view closing = text.substr(last_end + 2);
    if (!closing.starts_with(root)) {
        return std::nullopt;
    }
    closing.remove_prefix(root.size());
    // Drops the final '>'. One is bound to be left, since the text ends in '>' and root, cut from
    // before the first '>', cannot contain it.
    closing.remove_suffix(1);
    if (!std::all_of(closing.begin(), closing.end(), xml_space)) {
        return std::nullopt;
    }
    // Folder and href are both decoded before comparison, because a server may percent-encode
    // characters differently from the stored folder.
    std::string decoded_folder = percent_decode(folder);
    std::set<std::string> accounts;
    for (const auto& href : element_texts(text, "href")) {
        std::string candidate(strip(href));
        for (std::string_view scheme : {"https://", "http://"}) {
            if (candidate.starts_with(scheme)) {
                auto slash = candidate.find('/', scheme.size());
                candidate = slash == std::string::npos ? "" : candidate.substr(slash);
                break;
            }
        }
        std::string path = percent_decode(candidate);
        if (!path.starts_with(decoded_folder)) {
            continue;
        }
        std::string rest = path.substr(decoded_folder.size());
        if (rest.ends_with('/')) {
            rest.pop_back();
        }
        if (is_account(rest)) {
            accounts.insert(rest);
        }
    }
    return AccountListing{std::vector<std::string>(accounts.begin(), accounts.end()), std::nullopt};
}

// Ends the session if the storage rejected its secret, then passes on failures, non-2xx replies
// and reads other than the top listing unchanged. A successful top listing has its XML body
// replaced by JSON with the accounts and the next page handle.
Result<StorageReplyRecord> finish_restore_read(State& state, std::uint64_t generation, bool top,
                                               Result<StorageReplyRecord> sent, const Pin& place) {
    bool s3 = place.is_s3();
    // The generation test keeps a late rejection from closing a newer session that may hold a
    // different secret.
    if (classify_secret_answer(sent, s3) == SecretOutcome::rejected && state.restore_session &&
        state.restore_session->generation == generation) {
        state.restore_session.reset();
    }
    if (!sent) {
        return sent.failure();
    }
    StorageReplyRecord record = std::move(*sent);
    if (!top || record.status < 200 || record.status > 299) {
        return record;
    }
    auto listing = s3 ? parse_s3_account_listing(record.body)
                      : parse_webdav_account_listing(record.body, place.webdav().folder);
    if (!listing) {
        return fail("bad-answer");
    }
    // The session may have ended or been replaced while the request was under way; its paging
    // state must not be written into another session.
    if (!state.restore_session || state.restore_session->generation != generation) {
        return fail("no-session");
    }
    RestoreSession& session = *state.restore_session;
    session.paging.reset();
    json next = nullptr;
    if (listing->token) {
        // The counter rises with every further page, so an older handle stops matching once a new
        // one is issued. A first listing with more to come answers "next":"page-1"; the last page
        // answers null.
        session.page_counter += 1;
        std::string handle = "page-" + std::to_string(session.page_counter);
        session.paging = std::make_pair(handle, *listing->token);
        next = handle;
    }
    record.body =
        "{\"accounts\":" + json(listing->accounts).dump() + ",\"next\":" + next.dump() + "}";
    return record;
}

// Reports on the session without changing it; the one write to State is clearing restore_open when
// no session is left, which lets the next open start a watch again.
WatchRound restore_watch_round(State& state, const Instant& now) {
    WatchRound round;
    if (!state.restore_session) {
        state.restore_open = false;
        round.ended = true;
        return round;
    }
    const auto& session = *state.restore_session;
    auto monotonic = now.monotonic > session.started.monotonic
                         ? std::chrono::duration_cast<std::chrono::seconds>(
                               now.monotonic - session.started.monotonic)
                               .count()
                         : 0;
    std::uint64_t wall =
        now.wall_ms > session.started.wall_ms ? (now.wall_ms - session.started.wall_ms) / 1000 : 0;
    // Takes the larger of two clocks. Setting the wall clock back does not extend the session, as
    // the monotonic age still counts, and time the monotonic clock may not count during system
    // sleep is caught by the wall clock.
    std::uint64_t age = std::max<std::uint64_t>(static_cast<std::uint64_t>(monotonic), wall);
    // The comparison comes first because the subtraction is unsigned and would wrap to a huge
    // value once the age passes the limit.
    round.seconds_left = age >= session_age_limit_seconds ? 0 : session_age_limit_seconds - age;
    round.generation = session.generation;
    round.ask = !session.asking && round.seconds_left <= ask_when_left_seconds;
    return round;
}

// Returns true only when the answer closed the session. Answers for another generation, or
// arriving when no question is open, are ignored.
bool apply_go_on_answer(State& state, std::uint64_t generation, GoOnAnswer answer,
                        const Instant& now) {
    if (!state.restore_session || state.restore_session->generation != generation ||
        !state.restore_session->asking) {
        return false;
    }
    if (answer == GoOnAnswer::go_on) {
        // Restarts the age count but keeps the generation, so requests already under way still
        // belong to this session.
        state.restore_session->started = now;
        state.restore_session->asking = false;
        return false;
    }
    if (answer == GoOnAnswer::dismissed) {
        // The id is saved before the reset destroys it; prepare_restore_read needs it to answer
        // "time-up".
        state.expired_session = state.restore_session->id;
        state.restore_session.reset();
        return true;
    }
    return false;
}

}  // namespace tessellarium::own_storage
