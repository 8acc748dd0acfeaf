/*
 * Feeds JSON texts to print_html and checks the answers. Because print_html returns an error text
 * in every case, the expected answer tells the rows apart: the refusal means that the arguments
 * were accepted, and other text is a part of the argument error.
 */
#include "print/print_html.h"

#include <gtest/gtest.h>

namespace tessellarium::print {
namespace {

TEST(PlatformAnswers, PrintHtmlReadsArgumentsThenRefuses) {
    const std::string refusal = "Native printing is only needed on macOS and iOS.";
    struct Case {
        const char* arguments;
        std::string answer;  // the whole refusal, or a part of the argument error
    };
    // The accepted rows cover absent and null optional keys, an empty html string, and both the
    // object and the array form of the page numbers. The others each break one thing, so the error
    // can be tied to it.
    const Case cases[] = {
        {R"({"html": "<p>x</p>", "jobName": "Note"})", refusal},
        {R"({"html": "<p>x</p>", "jobName": "Note", "pageNumbers": null, "pageBg": null})",
         refusal},
        {R"({"html": "", "jobName": "Note", "pageNumbers": {"placement": "bottom", "format": "n"}, "pageBg": "#202020"})",
         refusal},
        {R"({"html": "", "jobName": "Note", "pageNumbers": ["bottom", "n"]})", refusal},
        {R"({"html": "<p>x</p>"})", "missing required key jobName"},
        {R"({"jobName": "Note"})", "missing required key html"},
        {R"({"html": 1, "jobName": "Note"})", "invalid args `html`"},
        {R"({"html": "", "jobName": "Note", "pageNumbers": ["bottom"]})",
         "invalid length 1, expected struct PrintPageNumbers with 2 elements"},
        {R"({"html": "", "jobName": "Note", "pageNumbers": {"placement": "bottom"}})",
         "missing field `format`"},
        {R"({"html": "", "jobName": "Note", "pageNumbers": "bottom"})",
         "invalid args `pageNumbers`"},
        {R"({"html": "", "jobName": "Note", "pageBg": 255})", "invalid args `pageBg`"},
    };
    for (const Case& entry : cases) {
        std::string answer = print_html(nlohmann::json::parse(entry.arguments));
        if (entry.answer == refusal) {
            EXPECT_EQ(answer, refusal) << entry.arguments;
        } else {
            // Only a substring is compared, which leaves the wording around it free to change.
            EXPECT_NE(answer, refusal) << entry.arguments;
            EXPECT_NE(answer.find(entry.answer), std::string::npos)
                << entry.arguments << " gave " << answer;
        }
    }
}

}  // namespace
}  // namespace tessellarium::print
