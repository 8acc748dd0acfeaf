/*
 * Implements the text side of the bridge's protocol: gathering lines, the hello exchange,
 * authenticated request lines and the pointer file. A connection's bytes pass through
 * `LineAccumulator`; the first line goes to `parse_hello_line`, and the server's answer proves
 * that it holds the key. `check_request_line` then verifies a request's MAC before
 * `RequestScanner` reads its JSON in place. Both sides compute their MACs with `hmac_sha256` over
 * a tag, nonces and text, so the order of those parts is part of the protocol. Apart from a
 * failing HMAC, bad input is reported through return values, not exceptions.
 */
#include "bridge/bridge_protocol.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_set>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include "text/hex_digit.h"

namespace tessellarium::bridge {

namespace {

// Makes no copy: the span is valid only as long as the text behind the view.
std::span<const unsigned char> bytes_of(std::string_view text) {
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// A strict reader of one request body that checks the text in place instead of building a value
// from it: the front end gets the params as sent, so only the top level is ever taken apart. It
// accepts exactly what the general JSON library would (one value, whitespace around it, a leading
// byte order mark, strings of well-formed UTF-8 with paired surrogate escapes, numbers that fit a
// double) and refuses besides what that library lets through: a key given twice in one object,
// compared after unescaping, and nesting deeper than the writer of other readers can follow.
class RequestScanner {
public:
    // Only a view is kept, so the text must outlive the scanner and the `key_raw` views it hands
    // out.
    explicit RequestScanner(std::string_view text) : text_(text) {}

    // Offsets count from the start of the scanned text, and the end is exclusive. A string value
    // includes its quotes: in {"a":"x"} the value begins at 5 and ends at 8, with '"' as its kind.
    struct Member {
        std::string_view key_raw;  // between the quotes, escapes still in
        bool key_escaped = false;
        std::size_t value_begin = 0;
        std::size_t value_end = 0;
        char value_kind = 0;  // the value's first byte
    };

    // Reads the whole text as one object; its members in order, or nothing when it is not valid.
    std::optional<std::vector<Member>> top_object() {
        // The byte order mark is stepped over, not cut off, so the members' offsets still fit the
        // text as the caller holds it.
        if (text_.size() >= 3 && text_.substr(0, 3) == "\xEF\xBB\xBF")
            at_ = 3;
        else if (!text_.empty() && static_cast<unsigned char>(text_[0]) == 0xEF)
            return std::nullopt;
        skip_space();
        if (peek() != '{')
            return std::nullopt;
        std::vector<Member> members;
        if (!object(0, &members))
            return std::nullopt;
        skip_space();
        // Only whitespace may follow the object, so "{} x" is refused.
        if (at_ != text_.size())
            return std::nullopt;
        return members;
    }

    // The text of a string value or key (the part between its quotes, already checked), unescaped.
    static std::string unescape(std::string_view raw) {
        std::string out;
        out.reserve(raw.size());
        for (std::size_t index = 0; index < raw.size(); ++index) {
            char byte = raw[index];
            if (byte != '\\') {
                out.push_back(byte);
                continue;
            }
            // Reading past the backslash needs no bounds check, because `escape` has already
            // accepted this text and each backslash is followed by a full escape. Text that was
            // not scanned must not be passed in.
            char escape = raw[++index];
            switch (escape) {
                case 'b':
                    out.push_back('\b');
                    break;
                case 'f':
                    out.push_back('\f');
                    break;
                case 'n':
                    out.push_back('\n');
                    break;
                case 'r':
                    out.push_back('\r');
                    break;
                case 't':
                    out.push_back('\t');
                    break;
                case 'u': {
                    char32_t code = hex4(raw.substr(index + 1, 4));
                    index += 4;
                    // A high surrogate is joined with the low one in the next escape: D83D and
                    // DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. `index` stands on the
                    // last digit of the first escape here, so the second one's digits start three
                    // bytes on, after the backslash and the 'u'.
                    if (code >= 0xD800 && code <= 0xDBFF) {
                        code = 0x10000 + ((code - 0xD800) << 10) +
                               (hex4(raw.substr(index + 3, 4)) - 0xDC00);
                        index += 6;
                    }
                    append_utf8(out, code);
                    break;
                }
                // The quote, the backslash and the slash stand for themselves.
                default:
                    out.push_back(escape);
                    break;
            }
        }
        return out;
    }

private:
    // Cannot be mistaken for a value, as four hex digits reach 0xFFFF at most.
    static constexpr char32_t not_hex = 0xFFFFFFFF;

    static char32_t hex4(std::string_view digits) {
        // Near the end of the text `substr` gives fewer than four characters, which makes a
        // cut-off escape fail here.
        if (digits.size() != 4)
            return not_hex;
        char32_t value = 0;
        for (char digit : digits) {
            int nibble = tessellarium::hex_digit_value(digit);
            if (nibble < 0)
                return not_hex;
            value = (value << 4) | static_cast<char32_t>(nibble);
        }
        return value;
    }

    // Writes one code point as one to four bytes: 0xE9 becomes C3 A9. Lone surrogates do not get
    // this far, since `escape` refuses them.
    static void append_utf8(std::string& out, char32_t code) {
        if (code < 0x80) {
            out.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (code >> 6)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (code >> 12)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (code >> 18)));
            out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }

    // Gives a zero byte at the end of the text. No caller accepts a zero byte as a token, so
    // running out of text fails like any wrong character.
    char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }
    bool at_end() const { return at_ >= text_.size(); }

    void skip_space() {
        while (at_ < text_.size()) {
            char byte = text_[at_];
            if (byte != ' ' && byte != '\t' && byte != '\n' && byte != '\r')
                return;
            ++at_;
        }
    }

    // Checks one value and moves past it without storing anything. `depth` is the number of
    // containers open around it. A byte that starts no other kind of value goes to `number`, which
    // refuses what it cannot read.
    bool value(std::size_t depth) {
        if (at_end())
            return false;
        switch (text_[at_]) {
            case '{':
                return object(depth, nullptr);
            case '[':
                return array(depth);
            case '"': {
                bool escaped = false;
                return string(&escaped);
            }
            case 't':
                return literal("true");
            case 'f':
                return literal("false");
            case 'n':
                return literal("null");
            default:
                return number();
        }
    }

    // Does not look at what follows the word: "nullx" passes here and fails in the caller, which
    // expects a comma or a closing bracket next.
    bool literal(std::string_view word) {
        if (text_.substr(at_, word.size()) != word)
            return false;
        at_ += word.size();
        return true;
    }

    // `depth` counts the containers already open around this one.
    bool object(std::size_t depth, std::vector<Member>* members) {
        // The outermost object comes in with depth 0, so exactly `request_depth_limit` containers
        // may be nested. This also bounds the recursion between `value`, `object` and `array`, and
        // with it the stack a request can use.
        if (depth >= request_depth_limit)
            return false;
        ++at_;
        skip_space();
        if (peek() == '}') {
            ++at_;
            return true;
        }
        // Few keys are the rule: a short list is searched; a long one moves to a set.
        std::vector<std::string> seen;
        std::unordered_set<std::string> seen_many;
        for (;;) {
            if (peek() != '"')
                return false;
            Member member;
            std::size_t key_begin = at_ + 1;
            if (!string(&member.key_escaped))
                return false;
            // `at_` is now just past the closing quote, hence the one taken off the length.
            member.key_raw = text_.substr(key_begin, at_ - 1 - key_begin);
            std::string key =
                member.key_escaped ? unescape(member.key_raw) : std::string(member.key_raw);
            // The first 16 keys are searched in the list. The 17th moves them all into the set,
            // which from then on is not empty, so the emptied strings in `seen` are not searched
            // again.
            if (seen_many.empty() && seen.size() < 16) {
                if (std::find(seen.begin(), seen.end(), key) != seen.end())
                    return false;
                seen.push_back(std::move(key));
            } else {
                if (seen_many.empty())
                    seen_many.insert(std::make_move_iterator(seen.begin()),
                                     std::make_move_iterator(seen.end()));
                if (!seen_many.insert(std::move(key)).second)
                    return false;
            }
            skip_space();
            if (peek() != ':')
                return false;
            ++at_;
            skip_space();
            member.value_begin = at_;
            // Taken before `value` moves on. At the end of the text this is a zero byte, but then
            // `value` fails and the member is dropped.
            member.value_kind = peek();
            if (!value(depth + 1))
                return false;
            member.value_end = at_;
            if (members != nullptr)
                members->push_back(member);
            skip_space();
            // After a comma the loop starts over and demands a quote, so a trailing comma as in
            // {"a":1,} is refused.
            if (peek() == ',') {
                ++at_;
                skip_space();
                continue;
            }
            if (peek() != '}')
                return false;
            ++at_;
            return true;
        }
    }

    bool array(std::size_t depth) {
        if (depth >= request_depth_limit)
            return false;
        ++at_;
        skip_space();
        if (peek() == ']') {
            ++at_;
            return true;
        }
        for (;;) {
            if (!value(depth + 1))
                return false;
            skip_space();
            // A bracket right after the comma reaches `number` by way of `value` and fails there,
            // so [1,] is refused.
            if (peek() == ',') {
                ++at_;
                skip_space();
                continue;
            }
            if (peek() != ']')
                return false;
            ++at_;
            return true;
        }
    }

    // From the opening quote to just past the closing one. Plain bytes are passed over in runs,
    // which is where a large note spends its time.
    bool string(bool* escaped) {
        ++at_;
        for (;;) {
            // The word-wise pass stops at the first word with a special byte in it, or when fewer
            // than eight bytes are left; the loop below finds the exact place.
            std::size_t run = skip_plain_words(at_);
            while (run < text_.size()) {
                auto byte = static_cast<unsigned char>(text_[run]);
                if (byte == '"' || byte == '\\' || byte < 0x20 || byte >= 0x80)
                    break;
                ++run;
            }
            at_ = run;
            if (at_end())
                return false;
            auto byte = static_cast<unsigned char>(text_[at_]);
            if (byte == '"') {
                ++at_;
                return true;
            }
            // Control characters may stand in a string only as escapes; a raw newline or tab makes
            // the text invalid.
            if (byte < 0x20)
                return false;
            if (byte >= 0x80) {
                // A length of 0 stands for a malformed sequence and refuses the whole request.
                std::size_t length = tessellarium::utf8_sequence_length(text_, at_);
                if (length == 0)
                    return false;
                at_ += length;
                continue;
            }
            *escaped = true;
            if (!escape())
                return false;
        }
    }

    // Past every whole eight-byte word from `at` that holds no quote, backslash, control or
    // non-ASCII byte.
    std::size_t skip_plain_words(std::size_t at) const {
        constexpr std::uint64_t ones = 0x0101010101010101ULL;
        constexpr std::uint64_t highs = 0x8080808080808080ULL;
        // Tests eight bytes at once. Taking 1 from a zero byte sets its top bit, and the XOR below
        // turns the byte looked for into zero. A borrow can also mark the byte above a real hit,
        // which does no harm: the word is left to the byte loop anyway.
        auto has_zero_byte = [](std::uint64_t word) { return (word - ones) & ~word & highs; };
        // `at` does not pass the end of the text, so the subtraction cannot wrap.
        while (text_.size() - at >= 8) {
            std::uint64_t word;
            // Copied because the text may start at any address, and reading it through a cast
            // pointer would be undefined. The byte order does not matter, since the tests only ask
            // whether some byte matches. The last one finds bytes below 0x20: 0x0A - 0x20 leaves
            // 0xEA with its top bit set, 0x41 - 0x20 leaves 0x21 without it.
            std::memcpy(&word, text_.data() + at, 8);
            if ((word & highs) != 0 || has_zero_byte(word ^ (ones * '"')) != 0 ||
                has_zero_byte(word ^ (ones * '\\')) != 0 ||
                ((word - ones * 0x20) & ~word & highs) != 0)
                break;
            at += 8;
        }
        return at;
    }

    // Starts on the backslash and ends just past the escape, or past both halves of a surrogate
    // pair. `unescape` relies on these checks and repeats none of them.
    bool escape() {
        ++at_;
        if (at_end())
            return false;
        char kind = text_[at_++];
        switch (kind) {
            case '"':
            case '\\':
            case '/':
            case 'b':
            case 'f':
            case 'n':
            case 'r':
            case 't':
                return true;
            case 'u':
                break;
            default:
                return false;
        }
        char32_t code = hex4(text_.substr(at_, 4));
        if (code == not_hex)
            return false;
        at_ += 4;
        // A low surrogate may not come first, and a high one must be followed at once by an
        // escaped low one. Otherwise the unescaped text would not be valid UTF-8.
        if (code >= 0xDC00 && code <= 0xDFFF)
            return false;
        if (code < 0xD800 || code > 0xDBFF)
            return true;
        if (text_.substr(at_, 2) != "\\u")
            return false;
        char32_t low = hex4(text_.substr(at_ + 2, 4));
        if (low == not_hex || low < 0xDC00 || low > 0xDFFF)
            return false;
        at_ += 6;
        return true;
    }

    static bool is_digit(char byte) { return byte >= '0' && byte <= '9'; }

    bool number() {
        std::size_t begin = at_;
        if (peek() == '-')
            ++at_;
        // A leading zero ends the integer part, so for "01" the scan stops before the 1 and the
        // caller refuses what is left.
        if (peek() == '0') {
            ++at_;
        } else if (is_digit(peek()) && peek() != '0') {
            while (is_digit(peek()))
                ++at_;
        } else {
            return false;
        }
        bool integral = true;
        if (peek() == '.') {
            integral = false;
            ++at_;
            // At least one digit must follow the point, so "1." is refused; the exponent below has
            // the same rule.
            if (!is_digit(peek()))
                return false;
            while (is_digit(peek()))
                ++at_;
        }
        if (peek() == 'e' || peek() == 'E') {
            integral = false;
            ++at_;
            if (peek() == '+' || peek() == '-')
                ++at_;
            if (!is_digit(peek()))
                return false;
            while (is_digit(peek()))
                ++at_;
        }
        std::string_view token = text_.substr(begin, at_ - begin);
        // Whole numbers of up to 308 digits are below the largest double whatever the library
        // stores them as; anything else must not round to infinity.
        if (integral && token.size() <= 308)
            return true;
        return fits_a_double(token);
    }

    static bool fits_a_double(std::string_view token) {
        double value = 0;
        auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
        // This comes before the error is looked at, because `from_chars` reports the end of the
        // number even when its value is out of range.
        if (end != token.data() + token.size())
            return false;
        // In the out-of-range case `value` is left unchanged and cannot tell too large from too
        // small, so the exponent is worked out from the text below.
        if (error == std::errc())
            return std::isfinite(value);
        if (error != std::errc::result_out_of_range)
            return false;
        // Out of range either way: too small rounds to zero and is kept, too large is refused.
        return decimal_exponent(token) < 0;
    }

    // Roughly the power of ten of the number's value: that of its first significant digit plus
    // its exponent, which is all that tells an overflow from an underflow.
    static long long decimal_exponent(std::string_view token) {
        // "1e400" gives 400 + 0 and is refused as too large; "0.001e-400" gives -400 - 3 = -403
        // and is kept as a zero.
        std::size_t mark = token.find_first_of("eE");
        long long exponent = 0;
        if (mark != std::string_view::npos) {
            std::size_t index = mark + 1;
            bool negative = token[index] == '-';
            if (token[index] == '+' || token[index] == '-')
                ++index;
            // Saturates: beyond this any value is out of range the same way.
            for (; index < token.size() && exponent < 1'000'000'000; ++index)
                exponent = exponent * 10 + (token[index] - '0');
            if (negative)
                exponent = -exponent;
        }
        return exponent + first_digit_power(token.substr(0, mark));
    }

    // The power of ten of the first nonzero digit: "123.4" gives 2, "0.05" gives -2. Leading zeros
    // of the integer part are not counted.
    static long long first_digit_power(std::string_view token) {
        std::size_t index = token.front() == '-' ? 1 : 0;
        long long integer_digits = 0;
        long long leading_fraction_zeros = 0;
        bool significant_in_integer = false;
        for (; index < token.size() && is_digit(token[index]); ++index) {
            if (significant_in_integer || token[index] != '0') {
                significant_in_integer = true;
                ++integer_digits;
            }
        }
        if (significant_in_integer)
            return integer_digits - 1;
        if (index < token.size() && token[index] == '.') {
            for (++index; index < token.size() && token[index] == '0'; ++index)
                ++leading_fraction_zeros;
        }
        return -(leading_fraction_zeros + 1);
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

}  // namespace

// The parts are hashed one after another as if joined, with nothing between them, so one side may
// split the text differently as long as the bytes and their order agree. Throws when OpenSSL
// fails, so a caller cannot go on with a half-made digest.
Digest hmac_sha256(std::span<const unsigned char> key, std::span<const std::string_view> parts) {
    Digest digest{};
    // Fetched once: each fetch searches the provider tables under a lock, which cost a small
    // request more than its MAC did.
    static EVP_MAC* const mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    // The fetched algorithm is shared, but each call has a context of its own. A failed fetch is
    // remembered too: every later call then throws as well.
    EVP_MAC_CTX* context = mac ? EVP_MAC_CTX_new(mac) : nullptr;
    // A writable array, since the parameter constructor takes a `char*`; the size 0 makes it
    // measure the string itself.
    char digest_name[] = "SHA256";
    OSSL_PARAM parameters[] = {OSSL_PARAM_construct_utf8_string("digest", digest_name, 0),
                               OSSL_PARAM_construct_end()};
    bool ok = context != nullptr && EVP_MAC_init(context, key.data(), key.size(), parameters) == 1;
    for (std::string_view part : parts) {
        auto bytes = bytes_of(part);
        // Once a step fails, `ok` skips the remaining ones, yet the context is still freed before
        // the throw.
        ok = ok && EVP_MAC_update(context, bytes.data(), bytes.size()) == 1;
    }
    std::size_t written = 0;
    ok = ok && EVP_MAC_final(context, digest.data(), &written, digest.size()) == 1;
    EVP_MAC_CTX_free(context);
    if (!ok || written != digest.size())
        throw std::runtime_error("HMAC-SHA256 is not available");
    return digest;
}

// Only the contents are compared in constant time. A difference in length returns at once, which
// tells nothing about the bytes.
bool equal_in_constant_time(std::span<const unsigned char> left,
                            std::span<const unsigned char> right) {
    if (left.size() != right.size())
        return false;
    return CRYPTO_memcmp(left.data(), right.data(), left.size()) == 0;
}

// RAND_bytes takes its length as an int, so a larger buffer is refused instead of being narrowed.
// After false the buffer must not be used as random data.
bool fill_random(std::span<unsigned char> buffer) {
    if (buffer.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return false;
    return RAND_bytes(buffer.data(), static_cast<int>(buffer.size())) == 1;
}

// Takes the stream in chunks of any size until a newline ends the line. Once the state has left
// `incomplete` it stays as it is, and further chunks are ignored; so are bytes after the newline
// in the same chunk.
LineAccumulator::State LineAccumulator::append(std::string_view chunk) {
    if (state_ != State::incomplete)
        return state_;
    std::size_t feed = chunk.find('\n');
    std::string_view before = feed == std::string_view::npos ? chunk : chunk.substr(0, feed);
    // Checked before anything is stored, so an endless line without a newline cannot grow past the
    // limit. The newline is not counted, but a carriage return before it is. A line of exactly
    // `limit_` bytes still passes.
    if (size_ + before.size() > limit_) {
        state_ = State::too_long;
        line_.clear();
        parts_.clear();
        return state_;
    }
    // A long line is gathered in parts of a fixed size and joined once when it ends. Grown in one
    // piece it took a fresh, larger block at every step while the request before it still held
    // its own, and first touches of fresh memory cost more than the copying (a 1 MiB line took
    // 30-50 ms that way on a virtual machine). Parts this size come back from the allocator's
    // free lists, so only the joined line is new memory.
    while (!before.empty()) {
        // Only a full part is put away. The string is replaced by a new one, since a moved-from
        // string has no promised content or capacity.
        if (line_.size() == line_.capacity() && line_.size() >= part_bytes) {
            parts_.push_back(std::move(line_));
            line_ = std::string();
        }
        if (line_.capacity() < part_bytes)
            line_.reserve(part_bytes);
        // `reserve` may give more than was asked for, and all of it is used. At least one byte is
        // free here, because a full string was either put away or enlarged just above, so each
        // round makes progress.
        std::size_t room = line_.capacity() - line_.size();
        std::size_t taken = std::min(room, before.size());
        line_.append(before.substr(0, taken));
        before.remove_prefix(taken);
        size_ += taken;
    }
    if (feed != std::string_view::npos)
        finish();
    return state_;
}

// Joins the parts in order and takes off one carriage return, so "abc\r\n" and "abc\n" give the
// same line. Of "abc\r\r\n" one carriage return stays, which `parse_hello_line` then refuses.
void LineAccumulator::finish() {
    if (!parts_.empty()) {
        std::string whole;
        whole.reserve(size_);
        for (const std::string& part : parts_)
            whole += part;
        whole += line_;
        parts_.clear();
        line_ = std::move(whole);
    }
    if (!line_.empty() && line_.back() == '\r')
        line_.pop_back();
    state_ = State::complete;
}

// For the end of the stream: bytes without a final newline still count as a line, while a stream
// that brought nothing gets a state of its own.
LineAccumulator::State LineAccumulator::close() {
    if (state_ != State::incomplete)
        return state_;
    if (size_ == 0) {
        state_ = State::closed_without_line;
        return state_;
    }
    finish();
    return state_;
}

Hello parse_hello_line(std::string_view line) {
    Hello hello;
    // A carriage return left after the line rules means the line ended oddly ("\r\r\n"); it is
    // not taken as whitespace.
    if (line.find('\r') != std::string_view::npos)
        return hello;
    // Parsing without exceptions: bad JSON gives a discarded value, and the hello goes back with
    // its default outcome, as in the other early returns.
    auto value = nlohmann::json::parse(line, nullptr, false);
    if (value.is_discarded() || !value.is_object())
        return hello;
    auto version = value.find("v");
    auto nonce = value.find("cn");
    if (version == value.end() || nonce == value.end() || !nonce->is_string())
        return hello;
    // The version must be a whole number that fits 32 bits; 1.0 and 4294967296 fail. "-0" is
    // stored as a signed integer and needs its own test, after which it counts as version 0 and
    // ends up unsupported.
    bool unsigned_32 = version->is_number_unsigned() &&
                       version->get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max();
    bool zero = version->is_number_integer() && version->get<std::int64_t>() == 0;
    if (!unsigned_32 && !zero)
        return hello;
    // Comes before the check of the nonce's form, so a client of another version hears that it is
    // unsupported even if its nonce looks different.
    if (version->get<std::uint64_t>() != 1) {
        hello.outcome = HelloOutcome::unsupported;
        return hello;
    }
    const auto& client_nonce = nonce->get_ref<const std::string&>();
    if (!is_lower_hex(client_nonce, nonce_bytes * 2))
        return hello;
    hello.outcome = HelloOutcome::accepted;
    hello.client_nonce = client_nonce;
    return hello;
}

// `server_hello_proves_key` computes the same MAC over the same parts; a change of their order
// here must be made there too.
std::string server_proof(const Key& key, std::string_view client_nonce,
                         std::string_view server_nonce) {
    std::string_view parts[] = {server_tag, client_nonce, server_nonce};
    return hex_lower(hmac_sha256(key, parts));
}

// Nothing is escaped, so both arguments must be text that JSON can hold as it is, such as the hex
// strings made here.
std::string server_hello_line(std::string_view server_nonce, std::string_view proof) {
    std::string line = R"({"sn":")";
    line.append(server_nonce);
    line.append(R"(","proof":")");
    line.append(proof);
    line.append(R"("})");
    return line;
}

// Covers the exact bytes of `json`: the text has to be sent as it was hashed, because a different
// spacing alone makes `check_request_line` refuse it. The server's nonce ties the MAC to one
// connection's hello.
std::string request_mac(const Key& key, std::string_view server_nonce, std::string_view json) {
    std::string_view parts[] = {request_tag, server_nonce, json};
    return hex_lower(hmac_sha256(key, parts));
}

namespace {

// Takes the whole line and the place where its JSON begins, so a large request is moved along
// instead of being copied.
std::optional<RequestBody> parse_request_body_at(std::string source, std::size_t begin) {
    RequestScanner scanner(std::string_view(source).substr(begin));
    auto members = scanner.top_object();
    if (!members)
        return std::nullopt;

    RequestBody body;
    std::string_view json = std::string_view(source).substr(begin);
    // Leaves out the two quotes, which the member's range includes.
    auto string_value = [&](const RequestScanner::Member& member) {
        return RequestScanner::unescape(
            json.substr(member.value_begin + 1, member.value_end - member.value_begin - 2));
    };
    bool has_method = false;
    for (const RequestScanner::Member& member : *members) {
        // Top-level keys are short; only an escaped one needs unescaping to be recognised.
        std::string key = member.key_escaped ? RequestScanner::unescape(member.key_raw)
                                             : std::string(member.key_raw);
        if (key == "method") {
            if (member.value_kind != '"')
                return std::nullopt;
            body.method = string_value(member);
            has_method = true;
        } else if (key == "params") {
            // A null counts as not given. Any other value is kept as a range of `source`, with
            // `begin` added because the scanner counted from the start of the JSON.
            if (member.value_kind != 'n') {
                body.params_begin = begin + member.value_begin;
                body.params_end = begin + member.value_end;
            }
        } else if (key == "client") {
            // Null is the same as absent and another type refuses the request, but an unknown name
            // is only ignored and leaves `client` at its default.
            if (member.value_kind == 'n')
                continue;
            if (member.value_kind != '"')
                return std::nullopt;
            std::string client = string_value(member);
            if (client == "cli" || client == "mcp")
                body.client = std::move(client);
        }
    }
    // The limit counts the bytes of the unescaped name.
    if (!has_method || body.method.empty() || body.method.size() > method_limit)
        return std::nullopt;
    // Must come last: the scanner, the members and `json` all look into `source`, and moving a
    // string may move its bytes. The body therefore keeps offsets, which stay right after the
    // move.
    body.source = std::move(source);
    return body;
}

}  // namespace

std::string_view RequestBody::params() const {
    // A value has at least one byte, so equal offsets can only mean that no params were given.
    if (params_begin == params_end)
        return "{}";
    return std::string_view(source).substr(params_begin, params_end - params_begin);
}

std::optional<RequestBody> parse_request_body(std::string json) {
    return parse_request_body_at(std::move(json), 0);
}

// Expects the MAC in hex, one space and the JSON. The order of the checks matters: the size comes
// first so that an oversized body is not hashed, and the MAC comes before the scan so that text
// from a sender without the key is not parsed.
RequestCheck check_request_line(std::string line, const Key& key, std::string_view server_nonce,
                                std::size_t json_limit) {
    RequestCheck check;
    std::size_t space = line.find(' ');
    if (space == std::string::npos)
        return check;
    std::string_view mac_text = std::string_view(line).substr(0, space);
    std::string_view json = std::string_view(line).substr(space + 1);
    if (json.size() > json_limit) {
        check.outcome = RequestOutcome::too_large;
        return check;
    }
    // A SHA-256 MAC has 32 bytes, so 64 hex digits.
    if (mac_text.size() != 64)
        return check;
    auto mac = hex_decode(mac_text);
    if (!mac)
        return check;
    std::string_view parts[] = {request_tag, server_nonce, json};
    Digest expected = hmac_sha256(key, parts);
    if (!equal_in_constant_time(*mac, expected))
        return check;
    // `mac_text` and `json` are views into `line` and must not be used after this move.
    auto body = parse_request_body_at(std::move(line), space + 1);
    if (!body) {
        check.outcome = RequestOutcome::bad_request;
        return check;
    }
    check.outcome = RequestOutcome::accepted;
    check.body = std::move(*body);
    return check;
}

// The client's half of the hello. It recomputes the proof from its own nonce and the server's, so
// a process that merely listens at the endpoint without knowing the key does not pass.
bool server_hello_proves_key(std::string_view line, const Key& key, std::string_view client_nonce) {
    auto value = nlohmann::json::parse(line, nullptr, false);
    if (value.is_discarded() || !value.is_object())
        return false;
    auto server_nonce = value.find("sn");
    auto proof = value.find("proof");
    if (server_nonce == value.end() || proof == value.end() || !server_nonce->is_string() ||
        !proof->is_string())
        return false;
    const auto& nonce_text = server_nonce->get_ref<const std::string&>();
    const auto& proof_text = proof->get_ref<const std::string&>();
    if (!is_lower_hex(nonce_text, nonce_bytes * 2) || proof_text.size() != 64)
        return false;
    auto proof_bytes = hex_decode(proof_text);
    if (!proof_bytes)
        return false;
    std::string_view parts[] = {server_tag, client_nonce, nonce_text};
    Digest expected = hmac_sha256(key, parts);
    return equal_in_constant_time(*proof_bytes, expected);
}

// The ordered JSON type writes the keys in the order they are set here.
std::string serialize_pointer_file(const PointerFile& pointer) {
    nlohmann::ordered_json value;
    value["v"] = 1;
    value["endpoint"] = pointer.endpoint;
    value["key"] = hex_lower(pointer.key);
    return value.dump();
}

std::optional<PointerFile> parse_pointer_file(std::string_view text) {
    auto value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded() || !value.is_object())
        return std::nullopt;
    auto version = value.find("v");
    auto endpoint = value.find("endpoint");
    auto key = value.find("key");
    // Only the integer 1 passes; 1.0 and "1" are refused.
    if (version == value.end() || !version->is_number_integer() ||
        version->get<std::int64_t>() != 1)
        return std::nullopt;
    if (endpoint == value.end() || !endpoint->is_string() || endpoint->get<std::string>().empty())
        return std::nullopt;
    if (key == value.end() || !key->is_string() || key->get<std::string>().size() != 64)
        return std::nullopt;
    auto key_bytes_decoded = hex_decode(key->get<std::string>());
    // The decoded size is checked again because the copy below has no bound of its own and would
    // write past the key.
    if (!key_bytes_decoded || key_bytes_decoded->size() != key_bytes)
        return std::nullopt;
    PointerFile pointer;
    pointer.endpoint = endpoint->get<std::string>();
    std::copy(key_bytes_decoded->begin(), key_bytes_decoded->end(), pointer.key.begin());
    return pointer;
}

}  // namespace tessellarium::bridge
