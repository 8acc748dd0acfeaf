#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/result.h"

namespace tessellarium {

// A small typed reader over nlohmann::json whose error texts are our own and fixed: "invalid type:
// {found}, expected {expected}", "invalid value: ...", "invalid length ...", "missing field `x`".
// The library's own exception texts are never shown to callers.

// How a JSON value is named in "invalid type"/"invalid value" messages: null, boolean `true`,
// integer `5`, floating point `1.5`, string "abc", sequence, map.
std::string describe_json_value(const nlohmann::json& value);

Failure invalid_type(const nlohmann::json& found, std::string_view expected);
Failure invalid_value(std::string_view found, std::string_view expected);
Failure invalid_length(std::size_t length, std::string_view expected);
Failure missing_field(std::string_view field);

// The first key that appears twice in one object anywhere in `text`; none when every object's keys
// are distinct or the text is not JSON. Parsing keeps only one of the two values, so readers that
// must refuse such input ask this of the raw text.
std::optional<std::string> first_duplicate_key(std::string_view text);

// An RGB colour as the front end sends it: three integers 0..255.
using RgbTriple = std::array<std::uint8_t, 3>;

template <class T>
struct JsonRead;  // specialise with `static Result<T> read(const nlohmann::json&)`

template <class T>
Result<T> read_json(const nlohmann::json& value) {
    return JsonRead<T>::read(value);
}

template <>
struct JsonRead<bool> {
    static Result<bool> read(const nlohmann::json& value) {
        if (!value.is_boolean())
            return invalid_type(value, "a boolean");
        return value.get<bool>();
    }
};

template <>
struct JsonRead<std::string> {
    static Result<std::string> read(const nlohmann::json& value) {
        if (!value.is_string())
            return invalid_type(value, "a string");
        return value.get<std::string>();
    }
};

template <>
struct JsonRead<nlohmann::json> {
    static Result<nlohmann::json> read(const nlohmann::json& value) { return value; }
};

template <>
struct JsonRead<double> {
    static Result<double> read(const nlohmann::json& value) {
        if (!value.is_number())
            return invalid_type(value, "f64");
        return value.get<double>();
    }
};

// The type's name as the reader writes it in its expectations ("u8", "u64", "i64").
template <class T>
constexpr std::string_view integer_type_name() {
    if constexpr (std::is_same_v<T, std::uint8_t>)
        return "u8";
    else if constexpr (std::is_same_v<T, std::uint16_t>)
        return "u16";
    else if constexpr (std::is_same_v<T, std::uint32_t>)
        return "u32";
    else if constexpr (std::is_same_v<T, std::uint64_t>)
        return "u64";
    else if constexpr (std::is_same_v<T, std::int32_t>)
        return "i32";
    else
        return "i64";
}

template <class T>
requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) struct JsonRead<T> {
    static Result<T> read(const nlohmann::json& value) {
        constexpr auto name = integer_type_name<T>();
        if (value.is_number_unsigned()) {
            auto number = value.get<std::uint64_t>();
            if (number > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
                return invalid_value("integer `" + std::to_string(number) + "`", name);
            return static_cast<T>(number);
        }
        if (value.is_number_integer()) {
            auto number = value.get<std::int64_t>();
            if (number >= 0 && static_cast<std::uint64_t>(number) <=
                                   static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
                return static_cast<T>(number);
            if constexpr (std::is_unsigned_v<T>) {
                return invalid_value("integer `" + std::to_string(number) + "`", name);
            } else {
                if (number < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
                    number > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
                    return invalid_value("integer `" + std::to_string(number) + "`", name);
                return static_cast<T>(number);
            }
        }
        return invalid_type(value, name);
    }
};

template <>
struct JsonRead<RgbTriple> {
    static Result<RgbTriple> read(const nlohmann::json& value);
};

template <class T>
struct JsonRead<std::optional<T>> {
    static Result<std::optional<T>> read(const nlohmann::json& value) {
        if (value.is_null())
            return std::optional<T>();
        auto inner = read_json<T>(value);
        if (!inner)
            return inner.failure();
        return std::optional<T>(std::move(*inner));
    }
};

template <class T>
struct JsonRead<std::vector<T>> {
    static Result<std::vector<T>> read(const nlohmann::json& value) {
        if (!value.is_array())
            return invalid_type(value, "a sequence");
        std::vector<T> out;
        out.reserve(value.size());
        for (const auto& element : value) {
            auto item = read_json<T>(element);
            if (!item)
                return item.failure();
            out.push_back(std::move(*item));
        }
        return out;
    }
};

// Reads the fields of a record in order. Usage inside a JsonRead<Record>::read:
//   RecordReader fields(value, "struct PinRequest");
//   auto name = fields.required<std::string>("name");
//   if (!fields) return fields.failure();
class RecordReader {
public:
    RecordReader(const nlohmann::json& value, std::string_view expected);

    template <class T>
    T required(std::string_view field) {
        if (failure_)
            return T{};
        auto found = object_->find(std::string(field));
        if (found == object_->end()) {
            failure_ = missing_field(field);
            return T{};
        }
        return take<T>(*found);
    }

    // A missing field and null read alike as none.
    template <class T>
    std::optional<T> optional(std::string_view field) {
        if (failure_)
            return std::nullopt;
        auto found = object_->find(std::string(field));
        if (found == object_->end() || found->is_null())
            return std::nullopt;
        return take<T>(*found);
    }

    explicit operator bool() const { return !failure_.has_value(); }
    Failure failure() const { return *failure_; }

private:
    template <class T>
    T take(const nlohmann::json& value) {
        auto read = read_json<T>(value);
        if (!read) {
            failure_ = read.failure();
            return T{};
        }
        return std::move(*read);
    }

    const nlohmann::json* object_ = nullptr;
    std::optional<Failure> failure_;
};

}  // namespace tessellarium
