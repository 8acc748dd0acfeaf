/*
 * Pins down the exact error texts of the argument readers, since a command body may send them to
 * its caller unchanged. Each test builds a call in memory, reads one key as a given type and
 * compares the whole message or the value. The cases go from missing keys and payloads of bytes
 * through booleans, strings, integers and colour triples to a record with a reader of its own.
 */
#include "framework/arguments.h"

#include <gtest/gtest.h>

namespace tessellarium {
namespace {

// Sets only the command and the payload, which are the parts these reads depend on.
Invoke call(std::string command, Payload payload) {
    Invoke invoke;
    invoke.command = std::move(command);
    invoke.payload = std::move(payload);
    return invoke;
}

// A read that succeeds gives "<no error>", so an unexpected success shows up as a text mismatch
// instead of asking a good result for its error.
template <class T>
std::string error_of(const Invoke& invoke, std::string_view key) {
    auto read = read_argument<T>(invoke, key);
    return read ? "<no error>" : read.error();
}

TEST(ArgumentReader, RequiredKeysName) {
    // Only the first failing key is named; keys are read in the order the body asks for them.
    auto empty = call("set_title_bar_colors", nlohmann::json::object());
    EXPECT_EQ(error_of<RgbTriple>(empty, "caption"),
              "invalid args `caption` for command `set_title_bar_colors`: command "
              "set_title_bar_colors missing "
              "required key caption");
    // A payload that is not an object has no keys at all.
    auto array = call("set_privacy_screen", nlohmann::json::array({true}));
    // The array does hold a boolean, but keys are looked up in objects only, so the failure is the
    // missing key and not a wrong type.
    EXPECT_EQ(error_of<bool>(array, "enabled"),
              "invalid args `enabled` for command `set_privacy_screen`: command set_privacy_screen "
              "missing required "
              "key enabled");
}

TEST(ArgumentReader, BytesPayloadRefusesKeyedReads) {
    auto raw = call("set_vedud_shortcut", Bytes{1, 2, 3});
    std::string expected =
        "invalid args `accelerator` for command `set_vedud_shortcut`: command set_vedud_shortcut "
        "expected a value "
        "for key accelerator but the IPC call used a bytes payload";
    EXPECT_EQ(error_of<std::string>(raw, "accelerator"), expected);
    // The optional reader fails as well: a bytes payload is an error for the call, not a missing
    // key that would read as none.
    auto optional = read_optional_argument<std::string>(raw, "accelerator");
    ASSERT_FALSE(optional);
    EXPECT_EQ(optional.error(), expected);
}

TEST(ArgumentReader, OptionalMissingAndNullReadAlikeAsNone) {
    for (const auto& payload :
         {nlohmann::json::object(), nlohmann::json{{"accelerator", nullptr}}}) {
        // The required reader would refuse both payloads, the first for its missing key and the
        // second for the null.
        auto read =
            read_optional_argument<std::string>(call("set_vedud_shortcut", payload), "accelerator");
        ASSERT_TRUE(read) << payload;
        EXPECT_FALSE(read->has_value());
    }
    auto given = read_optional_argument<std::string>(
        call("c", nlohmann::json{{"accelerator", "Ctrl+K"}}), "accelerator");
    ASSERT_TRUE(given);
    // The first star unwraps the result, the second the optional inside it.
    EXPECT_EQ(**given, "Ctrl+K");
    // A value that is present must still have the right type; being optional does not turn a wrong
    // one into none.
    auto wrong = read_optional_argument<bool>(call("c", nlohmann::json{{"dark", "yes"}}), "dark");
    ASSERT_FALSE(wrong);
    EXPECT_EQ(
        wrong.error(),
        "invalid args `dark` for command `c`: invalid type: string \"yes\", expected a boolean");
}

// One row of a table test: the JSON value to read, the reason expected after the common prefix,
// and a name printed when the row fails.
struct ReasonCase {
    const char* name;
    nlohmann::json value;
    std::string reason;
};

TEST(ArgumentReader, TypeReasonsForBooleanAndString) {
    // No value is converted: the text "true" and the number 1 are refused as booleans. The last
    // row shows that quotes, backslashes and line breaks are escaped in the quoted text.
    const ReasonCase boolean_cases[] = {
        {"string", "true", "invalid type: string \"true\", expected a boolean"},
        {"null", nullptr, "invalid type: null, expected a boolean"},
        {"integer", 1, "invalid type: integer `1`, expected a boolean"},
        {"float", 1.5, "invalid type: floating point `1.5`, expected a boolean"},
        {"array", nlohmann::json::array(), "invalid type: sequence, expected a boolean"},
        {"object", nlohmann::json::object(), "invalid type: map, expected a boolean"},
        {"escaped", "a\"b\\c\n", "invalid type: string \"a\\\"b\\\\c\\n\", expected a boolean"},
    };
    for (const auto& test : boolean_cases) {
        auto invoke = call("prepare_update_restart", nlohmann::json{{"active", test.value}});
        EXPECT_EQ(error_of<bool>(invoke, "active"),
                  "invalid args `active` for command `prepare_update_restart`: " + test.reason)
            << test.name;
    }
    auto number = call("open_url", nlohmann::json{{"url", 5}});
    EXPECT_EQ(
        error_of<std::string>(number, "url"),
        "invalid args `url` for command `open_url`: invalid type: integer `5`, expected a string");
}

TEST(ArgumentReader, NumbersMustBeNonNegativeIntegersThatFit) {
    // A wrong JSON type reads "invalid type", while an integer outside the range reads "invalid
    // value". 2.0 counts as the wrong type although it is whole, because JSON stores it as a
    // floating point number.
    const ReasonCase cases[] = {
        {"negative", -1, "invalid value: integer `-1`, expected u64"},
        {"fraction", 2.5, "invalid type: floating point `2.5`, expected u64"},
        {"whole float", 2.0, "invalid type: floating point `2.0`, expected u64"},
        {"string", "7", "invalid type: string \"7\", expected u64"},
    };
    for (const auto& test : cases) {
        auto invoke = call("backup_dest_abort", nlohmann::json{{"id", test.value}});
        EXPECT_EQ(error_of<std::uint64_t>(invoke, "id"),
                  "invalid args `id` for command `backup_dest_abort`: " + test.reason)
            << test.name;
    }
    // 70000 is a valid integer but above 65535, the largest u16, so it is refused instead of being
    // cut down to 4464.
    auto big = call("c", nlohmann::json{{"n", 70000}});
    EXPECT_EQ(error_of<std::uint16_t>(big, "n"),
              "invalid args `n` for command `c`: invalid value: integer `70000`, expected u16");
    // This is 2^64 - 1, the largest u64. It would not survive a detour through a signed integer or
    // a double.
    auto fine = read_argument<std::uint64_t>(
        call("c", nlohmann::json{{"n", 18446744073709551615ull}}), "n");
    ASSERT_TRUE(fine);
    EXPECT_EQ(*fine, 18446744073709551615ull);
}

TEST(ArgumentReader, RgbTriples) {
    // The first three rows fail on the shape of the value, the others on a single element, whose
    // reason then speaks of u8 and not of the array.
    const ReasonCase cases[] = {
        {"short", {1, 2}, "invalid length 2, expected an array of length 3"},
        {"long", {1, 2, 3, 4}, "invalid length 4, expected an array of length 3"},
        {"not an array", "red", "invalid type: string \"red\", expected an array of length 3"},
        {"above 255", {256, 0, 0}, "invalid value: integer `256`, expected u8"},
        {"fraction", {0, 0.5, 0}, "invalid type: floating point `0.5`, expected u8"},
        {"negative", {0, 0, -3}, "invalid value: integer `-3`, expected u8"},
    };
    for (const auto& test : cases) {
        auto invoke = call("set_title_bar_colors", nlohmann::json{{"caption", test.value}});
        EXPECT_EQ(error_of<RgbTriple>(invoke, "caption"),
                  "invalid args `caption` for command `set_title_bar_colors`: " + test.reason)
            << test.name;
    }
    // 0 and 255 are the two ends of the range, and both are accepted.
    auto read =
        read_argument<RgbTriple>(call("c", nlohmann::json{{"caption", {255, 0, 128}}}), "caption");
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, (RgbTriple{255, 0, 128}));
}

// A record with two required fields and an optional one, enough to reach each kind of field error.
struct PinRequest {
    std::string endpoint;
    std::uint32_t port = 0;
    std::optional<std::string> region;
};

}  // namespace

// A specialization has to stand in a namespace enclosing its template, so the unnamed namespace is
// closed before it and opened again after it.
template <>
struct JsonRead<PinRequest> {
    // The reader remembers a failure while the fields are read in turn, so one check at the end is
    // enough. The partly filled request is dropped in that case.
    static Result<PinRequest> read(const nlohmann::json& value) {
        RecordReader fields(value, "struct PinRequest");
        PinRequest request;
        request.endpoint = fields.required<std::string>("endpoint");
        request.port = fields.required<std::uint32_t>("port");
        request.region = fields.optional<std::string>("region");
        if (!fields)
            return fields.failure();
        return request;
    }
};

namespace {

TEST(ArgumentReader, RecordsNameTheirMissingField) {
    // "endpoint" is present, so the first field to fail is "port".
    auto missing = call("own_storage_begin", nlohmann::json{{"request", {{"endpoint", "e"}}}});
    EXPECT_EQ(error_of<PinRequest>(missing, "request"),
              "invalid args `request` for command `own_storage_begin`: missing field `port`");
    auto not_object = call("own_storage_begin", nlohmann::json{{"request", 3}});
    // The expected type in this message is the label given to the record reader, "struct
    // PinRequest".
    EXPECT_EQ(error_of<PinRequest>(not_object, "request"),
              "invalid args `request` for command `own_storage_begin`: invalid type: integer `3`, "
              "expected struct "
              "PinRequest");
    auto field_type =
        call("own_storage_begin", nlohmann::json{{"request", {{"endpoint", "e"}, {"port", "80"}}}});
    // The message names the argument "request" and the reason, but not the field "port" that held
    // the text.
    EXPECT_EQ(error_of<PinRequest>(field_type, "request"),
              "invalid args `request` for command `own_storage_begin`: invalid type: string "
              "\"80\", expected u32");
    // The null region reads as none, just as a missing one would.
    auto good = read_argument<PinRequest>(
        call("own_storage_begin",
             nlohmann::json{{"request", {{"endpoint", "e"}, {"port", 80}, {"region", nullptr}}}}),
        "request");
    ASSERT_TRUE(good);
    EXPECT_EQ(good->port, 80u);
    EXPECT_FALSE(good->region);
}

}  // namespace
}  // namespace tessellarium
