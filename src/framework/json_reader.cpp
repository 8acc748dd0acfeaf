/*
 * Turns JSON values into typed results or fixed error texts, and finds repeated keys in raw JSON
 * text. The readers return a Failure built by the helpers here, and type errors name the value
 * found through describe_json_value. RecordReader keeps its first failure, so a caller can ask for
 * several fields and test once. The duplicate search walks the text itself, because a parsed
 * object no longer shows the repeat.
 */
#include "framework/json_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tessellarium {

namespace {

// Quotes a string the way the reader's messages show it: double quotes, backslash escapes.
std::string quote(std::string_view text) {
    std::string out = "\"";
    // Unsigned, so bytes from 0x80 up fail the `c < 0x20` test and multi-byte UTF-8 text passes
    // through unchanged.
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    char buffer[12];
                    std::snprintf(buffer, sizeof buffer, "\\u{%x}", c);
                    out += buffer;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
    return out;
}

// Whole numbers below 1e16 keep one decimal, so 3.0 gives `3.0` and cannot be taken for an
// integer. For 1.5, precision 1 prints `2`, which reads back as another number, and precision 2
// prints `1.5`, which ends the search.
std::string format_float(double number) {
    char buffer[64];
    if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < 1e16) {
        std::snprintf(buffer, sizeof buffer, "%.1f", number);
        return buffer;
    }
    // The shortest text that reads back as the same number.
    for (int precision = 1; precision <= 17; ++precision) {
        // 17 significant digits suffice for every finite double. NaN equals nothing, so it runs
        // through all the precisions and keeps the last text.
        std::snprintf(buffer, sizeof buffer, "%.*g", precision, number);
        if (std::strtod(buffer, nullptr) == number)
            break;
    }
    return buffer;
}

}  // namespace

std::string describe_json_value(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null:
            return "null";
        case nlohmann::json::value_t::boolean:
            return value.get<bool>() ? "boolean `true`" : "boolean `false`";
        // Kept apart from the signed case because values above the int64 maximum, such as
        // 18446744073709551615, fit only in an unsigned read.
        case nlohmann::json::value_t::number_unsigned:
            return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
        case nlohmann::json::value_t::number_integer:
            return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
        case nlohmann::json::value_t::number_float:
            return "floating point `" + format_float(value.get<double>()) + "`";
        case nlohmann::json::value_t::string:
            return "string " + quote(value.get_ref<const std::string&>());
        case nlohmann::json::value_t::array:
            return "sequence";
        case nlohmann::json::value_t::object:
            return "map";
        case nlohmann::json::value_t::binary:
            return "byte array";
        case nlohmann::json::value_t::discarded:
            break;
    }
    return "unit value";
}

Failure invalid_type(const nlohmann::json& found, std::string_view expected) {
    return fail("invalid type: " + describe_json_value(found) + ", expected " +
                std::string(expected));
}

Failure invalid_value(std::string_view found, std::string_view expected) {
    return fail("invalid value: " + std::string(found) + ", expected " + std::string(expected));
}

Failure invalid_length(std::size_t length, std::string_view expected) {
    return fail("invalid length " + std::to_string(length) + ", expected " + std::string(expected));
}

Failure missing_field(std::string_view field) {
    return fail("missing field `" + std::string(field) + "`");
}

// The first bad element decides the error: [255, 0, 256] fails at the third with "invalid value:
// integer `256`, expected u8".
Result<RgbTriple> JsonRead<RgbTriple>::read(const nlohmann::json& value) {
    constexpr std::string_view expected = "an array of length 3";
    if (!value.is_array())
        return invalid_type(value, expected);
    // Must come before the loop, since indexing a const JSON array past its end is undefined.
    if (value.size() != 3)
        return invalid_length(value.size(), expected);
    RgbTriple triple{};
    for (std::size_t i = 0; i < 3; ++i) {
        auto element = read_json<std::uint8_t>(value[i]);
        if (!element)
            return element.failure();
        triple[i] = *element;
    }
    return triple;
}

static const nlohmann::json empty_object = nlohmann::json::object();

// Keeps a pointer to `value`, which must outlive the reader. For a non-object the pointer goes to
// the shared empty object, so it is never null, and the failure set here makes later field reads
// return empty values at once.
RecordReader::RecordReader(const nlohmann::json& value, std::string_view expected) {
    if (value.is_object()) {
        object_ = &value;
    } else {
        object_ = &empty_object;
        failure_ = invalid_type(value, expected);
    }
}

namespace {

// Walks the text without building it; each open object keeps the keys seen so far.
class DuplicateKeyFinder final : public nlohmann::json_sax<nlohmann::json> {
public:
    std::optional<std::string> duplicate;

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override {
        objects_.emplace_back();
        return true;
    }
    // Compares only with keys of the innermost open object. {"a":{"a":1}} and [{"a":1},{"a":2}]
    // therefore have no duplicate, while {"b":{"c":1,"c":2}} gives "c".
    bool key(string_t& name) override {
        auto& seen = objects_.back();
        if (std::find(seen.begin(), seen.end(), name) != seen.end()) {
            duplicate = name;
            return false;  // the first one is the answer; stop reading
        }
        seen.push_back(name);
        return true;
    }
    bool end_object() override {
        objects_.pop_back();
        return true;
    }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    // Argument objects have a handful of keys: a linear search beats a set.
    std::vector<std::vector<std::string>> objects_;
};

}  // namespace

std::optional<std::string> first_duplicate_key(std::string_view text) {
    DuplicateKeyFinder finder;
    // The result is ignored because a duplicate and a syntax error both end the walk with false;
    // only `duplicate` tells them apart. The last argument turns strict mode off, so reading ends
    // after the first complete value.
    nlohmann::json::sax_parse(text, &finder, nlohmann::json::input_format_t::json, false);
    return finder.duplicate;
}

}  // namespace tessellarium
