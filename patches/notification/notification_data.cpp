#include "notification/notification_data.h"

#include "framework/json_reader.h"

#include <glib.h>

#include <limits>
#include <random>
#include <regex>

namespace tessellarium::notification {

namespace {

// Thrown inside the reader only; read_notification_data turns it into the message.
struct ReadError {
    std::string message;
};

[[noreturn]] void wrong_type(const std::string&, const nlohmann::json& value,
                             const char* expected) {
    throw ReadError{invalid_type(value, expected).message};
}

const nlohmann::json* field(const nlohmann::json& object, const char* key) {
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

const nlohmann::json& required(const nlohmann::json& object, const char* key) {
    const nlohmann::json* value = field(object, key);
    if (!value) {
        throw ReadError{missing_field(key).message};
    }
    return *value;
}

std::string read_string(const nlohmann::json& value, const std::string& key) {
    if (!value.is_string()) {
        wrong_type(key, value, "a string");
    }
    return value.get<std::string>();
}

// Absent and null both mean "none".
std::optional<std::string> optional_string(const nlohmann::json& object, const char* key) {
    const nlohmann::json* value = field(object, key);
    if (!value || value->is_null()) {
        return std::nullopt;
    }
    return read_string(*value, key);
}

bool defaulted_bool(const nlohmann::json& object, const char* key) {
    const nlohmann::json* value = field(object, key);
    if (!value) {
        return false;
    }
    if (!value->is_boolean()) {
        wrong_type(key, *value, "a boolean");
    }
    return value->get<bool>();
}

template <typename Integer>
Integer read_integer(const nlohmann::json& value, const std::string& key, const char* expected) {
    bool fits = false;
    if (value.is_number_unsigned()) {
        fits = value.get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<Integer>::max());
    } else if (value.is_number_integer()) {
        auto number = value.get<std::int64_t>();
        fits = number >= std::int64_t(std::numeric_limits<Integer>::min()) &&
               number <= std::int64_t(std::numeric_limits<Integer>::max());
    } else {
        wrong_type(key, value, expected);
    }
    if (!fits) {
        throw ReadError{invalid_value(describe_json_value(value), expected).message};
    }
    return static_cast<Integer>(value.get<std::int64_t>());
}

std::optional<std::uint8_t> optional_u8(const nlohmann::json& object, const char* key) {
    const nlohmann::json* value = field(object, key);
    if (!value || value->is_null()) {
        return std::nullopt;
    }
    return read_integer<std::uint8_t>(*value, key, "u8");
}

const nlohmann::json& read_object(const nlohmann::json& value, const std::string& key) {
    if (!value.is_object()) {
        wrong_type(key, value, "a map");
    }
    return value;
}

// ISO 8601 date and time with an offset, as "2026-01-31T09:30:00+01:00" or "...Z".
bool is_date_time_with_offset(const std::string& text) {
    static const std::regex shape(
        R"(\d{4}-(0[1-9]|1[0-2])-(0[1-9]|[12]\d|3[01])T([01]\d|2[0-3]):[0-5]\d(:([0-5]\d|60)(\.\d{1,9})?)?(Z|z|[+-]([01]\d|2[0-3]):?[0-5]\d))");
    return std::regex_match(text, shape);
}

std::string unicode_lowercase(const std::string& text) {
    gchar* lowered = g_utf8_strdown(text.data(), static_cast<gssize>(text.size()));
    if (!lowered) {
        return text;
    }
    std::string result(lowered);
    g_free(lowered);
    return result;
}

Schedule read_schedule(const nlohmann::json& value) {
    const nlohmann::json& object = read_object(value, "schedule");
    if (object.size() != 1) {
        throw ReadError{
            invalid_length(object.size(), "a map with exactly one of `at`, `interval`, `every`")
                .message};
    }
    const std::string& alternative = object.begin().key();
    const nlohmann::json& fields = read_object(object.begin().value(), alternative);
    if (alternative == "at") {
        ScheduleAt at;
        at.date = read_string(required(fields, "date"), "date");
        if (!is_date_time_with_offset(at.date)) {
            throw ReadError{
                invalid_value(describe_json_value(at.date), "an ISO 8601 date and time with offset")
                    .message};
        }
        at.repeating = defaulted_bool(fields, "repeating");
        at.allow_while_idle = defaulted_bool(fields, "allowWhileIdle");
        return at;
    }
    if (alternative == "interval") {
        ScheduleIntervalAlternative interval;
        const nlohmann::json& parts = read_object(required(fields, "interval"), "interval");
        interval.interval = {optional_u8(parts, "year"),  optional_u8(parts, "month"),
                             optional_u8(parts, "day"),   optional_u8(parts, "weekday"),
                             optional_u8(parts, "hour"),  optional_u8(parts, "minute"),
                             optional_u8(parts, "second")};
        interval.allow_while_idle = defaulted_bool(fields, "allowWhileIdle");
        return interval;
    }
    if (alternative == "every") {
        ScheduleEveryAlternative every;
        std::string given = read_string(required(fields, "interval"), "interval");
        static const std::pair<const char*, ScheduleEvery> words[] = {
            {"year", ScheduleEvery::year},
            {"month", ScheduleEvery::month},
            {"twoweeks", ScheduleEvery::two_weeks},
            {"week", ScheduleEvery::week},
            {"day", ScheduleEvery::day},
            {"hour", ScheduleEvery::hour},
            {"minute", ScheduleEvery::minute},
            {"second", ScheduleEvery::second},
        };
        std::string lowered = unicode_lowercase(given);
        bool known = false;
        for (const auto& [word, kind] : words) {
            if (lowered == word) {
                every.interval = kind;
                known = true;
            }
        }
        if (!known) {
            throw ReadError{"unknown every kind '" + given + "'"};
        }
        every.count = read_integer<std::uint8_t>(required(fields, "count"), "count", "u8");
        every.allow_while_idle = defaulted_bool(fields, "allowWhileIdle");
        return every;
    }
    throw ReadError{"unknown variant `" + alternative +
                    "`, expected one of `at`, `interval`, `every`"};
}

// An absolute URL: a scheme, a colon and something after it.
bool is_absolute_url(const std::string& text) {
    static const std::regex shape(R"([A-Za-z][A-Za-z0-9+.\-]*:.+)");
    return std::regex_match(text, shape) && text.find_first_of(" \t\r\n") == std::string::npos;
}

std::vector<std::string> read_string_list(const nlohmann::json& object, const char* key) {
    const nlohmann::json* value = field(object, key);
    std::vector<std::string> result;
    if (!value) {
        return result;
    }
    if (!value->is_array()) {
        wrong_type(key, *value, "a sequence");
    }
    for (const auto& item : *value) {
        result.push_back(read_string(item, key));
    }
    return result;
}

NotificationData read(const nlohmann::json& value) {
    const nlohmann::json& object = read_object(value, "options");
    NotificationData data;
    if (const nlohmann::json* id = field(object, "id")) {
        data.id = read_integer<std::int32_t>(*id, "id", "i32");
    } else {
        std::random_device source;
        data.id = static_cast<std::int32_t>(source());
    }
    data.channel_id = optional_string(object, "channelId");
    data.title = optional_string(object, "title");
    data.body = optional_string(object, "body");
    if (const nlohmann::json* schedule = field(object, "schedule");
        schedule && !schedule->is_null()) {
        data.schedule = read_schedule(*schedule);
    }
    data.large_body = optional_string(object, "largeBody");
    data.summary = optional_string(object, "summary");
    data.action_type_id = optional_string(object, "actionTypeId");
    data.group = optional_string(object, "group");
    data.group_summary = defaulted_bool(object, "groupSummary");
    data.sound = optional_string(object, "sound");
    data.inbox_lines = read_string_list(object, "inboxLines");
    data.icon = optional_string(object, "icon");
    data.large_icon = optional_string(object, "largeIcon");
    data.icon_color = optional_string(object, "iconColor");
    if (const nlohmann::json* attachments = field(object, "attachments")) {
        if (!attachments->is_array()) {
            wrong_type("attachments", *attachments, "a sequence");
        }
        for (const auto& item : *attachments) {
            const nlohmann::json& entry = read_object(item, "attachments");
            Attachment attachment;
            attachment.id = read_string(required(entry, "id"), "id");
            attachment.url = read_string(required(entry, "url"), "url");
            if (!is_absolute_url(attachment.url)) {
                throw ReadError{invalid_value(describe_json_value(attachment.url),
                                              "a string representing an URL")
                                    .message};
            }
            data.attachments.push_back(std::move(attachment));
        }
    }
    if (const nlohmann::json* extra = field(object, "extra")) {
        data.extra = read_object(*extra, "extra");
    }
    data.ongoing = defaulted_bool(object, "ongoing");
    data.auto_cancel = defaulted_bool(object, "autoCancel");
    data.silent = defaulted_bool(object, "silent");
    return data;
}

}  // namespace

std::variant<NotificationData, std::string> read_notification_data(const nlohmann::json& value) {
    try {
        return read(value);
    } catch (const ReadError& error) {
        return error.message;
    }
}

}  // namespace tessellarium::notification
