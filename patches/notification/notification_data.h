// The argument record of the notification plugin's notify command. Every key is optional and
// unknown keys are ignored; the keys this platform does not use are still read and checked, so
// that the same arguments are accepted and refused as on every other platform.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tessellarium::notification {

struct ScheduleAt {
    std::string date;
    bool repeating = false;
    bool allow_while_idle = false;
};

struct ScheduleInterval {
    std::optional<std::uint8_t> year, month, day, weekday, hour, minute, second;
};

struct ScheduleIntervalAlternative {
    ScheduleInterval interval;
    bool allow_while_idle = false;
};

enum class ScheduleEvery { year, month, two_weeks, week, day, hour, minute, second };

struct ScheduleEveryAlternative {
    ScheduleEvery interval = ScheduleEvery::day;
    std::uint8_t count = 0;
    bool allow_while_idle = false;
};

using Schedule = std::variant<ScheduleAt, ScheduleIntervalAlternative, ScheduleEveryAlternative>;

struct Attachment {
    std::string id;
    std::string url;
};

struct NotificationData {
    std::int32_t id = 0;
    std::optional<std::string> channel_id;
    std::optional<std::string> title;
    std::optional<std::string> body;
    std::optional<Schedule> schedule;
    std::optional<std::string> large_body;
    std::optional<std::string> summary;
    std::optional<std::string> action_type_id;
    std::optional<std::string> group;
    bool group_summary = false;
    std::optional<std::string> sound;
    std::vector<std::string> inbox_lines;
    std::optional<std::string> icon;
    std::optional<std::string> large_icon;
    std::optional<std::string> icon_color;
    std::vector<Attachment> attachments;
    nlohmann::json extra = nlohmann::json::object();
    bool ongoing = false;
    bool auto_cancel = false;
    bool silent = false;
};

// Reads the record, or answers the reader's message for the first value that does not fit. A
// missing id draws a random one.
std::variant<NotificationData, std::string> read_notification_data(const nlohmann::json& value);

}  // namespace tessellarium::notification
