#include "print/print_html.h"

#include <variant>

namespace tessellarium::print {

namespace {

struct ArgumentError {
    std::string message;
};

std::string argument_message(const std::string& key, const std::string& detail) {
    return "invalid args `" + key + "` for command `print_html`: " + detail;
}

std::string required_string(const nlohmann::json& arguments, const char* key) {
    auto found = arguments.find(key);
    if (found == arguments.end()) {
        throw ArgumentError{
            argument_message(key, std::string("command print_html missing required key ") + key)};
    }
    if (!found->is_string()) {
        throw ArgumentError{argument_message(key, "expected a string")};
    }
    return found->get<std::string>();
}

std::string page_numbers_field(const nlohmann::json& value, const char* name) {
    if (!value.is_string()) {
        throw ArgumentError{
            argument_message("pageNumbers", std::string("`") + name + "` must be a string")};
    }
    return value.get<std::string>();
}

// Either {"placement", "format"} or the two values in that order.
PrintPageNumbers read_page_numbers(const nlohmann::json& value) {
    if (value.is_array()) {
        if (value.size() != 2) {
            throw ArgumentError{argument_message(
                "pageNumbers", "invalid length " + std::to_string(value.size()) +
                                   ", expected struct PrintPageNumbers with 2 elements")};
        }
        return {page_numbers_field(value[0], "placement"), page_numbers_field(value[1], "format")};
    }
    if (!value.is_object()) {
        throw ArgumentError{argument_message("pageNumbers", "expected struct PrintPageNumbers")};
    }
    PrintPageNumbers result;
    for (const char* name : {"placement", "format"}) {
        auto found = value.find(name);
        if (found == value.end()) {
            throw ArgumentError{
                argument_message("pageNumbers", std::string("missing field `") + name + "`")};
        }
        (std::string_view(name) == "placement" ? result.placement : result.format) =
            page_numbers_field(*found, name);
    }
    return result;
}

PrintJob read_print_job(const nlohmann::json& arguments) {
    if (!arguments.is_object()) {
        throw ArgumentError{"invalid args for command `print_html`: expected an object"};
    }
    PrintJob job;
    job.html = required_string(arguments, "html");
    job.job_name = required_string(arguments, "jobName");
    if (auto found = arguments.find("pageNumbers"); found != arguments.end() && !found->is_null()) {
        job.page_numbers = read_page_numbers(*found);
    }
    if (auto found = arguments.find("pageBg"); found != arguments.end() && !found->is_null()) {
        if (!found->is_string()) {
            throw ArgumentError{argument_message("pageBg", "expected a string")};
        }
        job.page_background = found->get<std::string>();
    }
    return job;
}

}  // namespace

std::string print_html(const nlohmann::json& arguments) {
    try {
        read_print_job(arguments);
    } catch (const ArgumentError& error) {
        return error.message;
    }
    return "Native printing is only needed on macOS and iOS.";
}

}  // namespace tessellarium::print
