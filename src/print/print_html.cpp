/*
 * Turns the raw JSON arguments into a PrintJob and answers with one string, either the first
 * argument error met or the fixed refusal. Fields are read in the order html, jobName,
 * pageNumbers, pageBg, and a failure returns at once, so with several bad fields the caller hears
 * only of the earliest. The JsonRead specialisation lets the generic readers handle the nested
 * page-number value.
 */
#include "print/print_html.h"

#include "framework/arguments.h"
#include "framework/json_reader.h"

namespace tessellarium {

// Either {"placement", "format"} or the two values in that order.
template <>
struct JsonRead<print::PrintPageNumbers> {
    static Result<print::PrintPageNumbers> read(const nlohmann::json& value) {
        constexpr std::string_view expected = "struct PrintPageNumbers with 2 elements";
        if (value.is_array()) {
            // The length is checked before the elements are touched, so ["bottom"] fails with
            // length 1 and value[1] is never read out of range.
            if (value.size() != 2)
                return invalid_length(value.size(), expected);
            auto placement = read_json<std::string>(value[0]);
            if (!placement)
                return placement.failure();
            auto format = read_json<std::string>(value[1]);
            if (!format)
                return format.failure();
            return print::PrintPageNumbers{*placement, *format};
        }
        if (!value.is_object())
            return invalid_type(value, "struct PrintPageNumbers");
        RecordReader fields(value, "struct PrintPageNumbers");
        auto placement = fields.required<std::string>("placement");
        auto format = fields.required<std::string>("format");
        // Neither required call is checked on its own; the reader is tested once after both, and
        // the two values are used only past this point.
        if (!fields)
            return fields.failure();
        return print::PrintPageNumbers{placement, format};
    }
};

namespace print {

namespace {

constexpr std::string_view command_name = "print_html";

// A null value counts as present here and goes on to read_json, unlike in optional below.
template <class T>
Result<T> required(const nlohmann::json& arguments, const char* key) {
    auto found = arguments.find(key);
    if (found == arguments.end()) {
        return fail(argument_error(command_name, key,
                                   std::string("command print_html missing required key ") + key));
    }
    auto read = read_json<T>(*found);
    if (!read)
        return fail(argument_error(command_name, key, read.error()));
    return std::move(*read);
}

// Absent or null gives a successful result holding an empty optional, while a present but
// unreadable value is an error. A caller's "!page_numbers" therefore tests for failure, not for
// absence.
template <class T>
Result<std::optional<T>> optional(const nlohmann::json& arguments, const char* key) {
    auto found = arguments.find(key);
    if (found == arguments.end() || found->is_null())
        return std::optional<T>();
    auto read = read_json<T>(*found);
    if (!read)
        return fail(argument_error(command_name, key, read.error()));
    return std::optional<T>(std::move(*read));
}

Result<PrintJob> read_print_job(const nlohmann::json& arguments) {
    // Without this test a non-object would be reported as a missing key, since find on it yields
    // end().
    if (!arguments.is_object())
        return fail(argument_error(command_name, "html", invalid_type(arguments, "a map").message));
    auto html = required<std::string>(arguments, "html");
    if (!html)
        return html.failure();
    auto job_name = required<std::string>(arguments, "jobName");
    if (!job_name)
        return job_name.failure();
    auto page_numbers = optional<PrintPageNumbers>(arguments, "pageNumbers");
    if (!page_numbers)
        return page_numbers.failure();
    auto page_background = optional<std::string>(arguments, "pageBg");
    if (!page_background)
        return page_background.failure();
    return PrintJob{*html, *job_name, *page_numbers, *page_background};
}

}  // namespace

std::string print_html(const nlohmann::json& arguments) {
    auto job = read_print_job(arguments);
    if (!job)
        return job.error();
    return "Native printing is only needed on macOS and iOS.";
}

}  // namespace print
}  // namespace tessellarium
