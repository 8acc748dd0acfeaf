/*
 * Compares the whole settings list for accepted paths and expects the bad-path failure for the
 * others.
 */
#include "print/print_output.h"

#include <gtest/gtest.h>

namespace tessellarium::print {
namespace {

TEST(PrintOutput, PdfFileSettingsNameAnEscapedFileUri) {
    struct Case {
        const char* path;
        const char* uri;  // nullptr: refused with "bad-path"
    };
    // The ü is two bytes in UTF-8, hence %C3%BC. A raw # or ? would begin a fragment or a query in
    // the URI, and a raw percent sign would read as the start of an escape.
    const Case cases[] = {
        {"/tmp/out.pdf", "file:///tmp/out.pdf"},
        {"/tmp/a b/ü#?.pdf", "file:///tmp/a%20b/%C3%BC%23%3F.pdf"},
        {"/tmp/100%.pdf", "file:///tmp/100%25.pdf"},
        {"relative/out.pdf", nullptr},
        {"/tmp/out.png", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto settings = pdf_file_settings(c.path);
        if (!c.uri) {
            ASSERT_FALSE(settings);
            EXPECT_EQ(settings.failure().message, "bad-path");
            continue;
        }
        ASSERT_TRUE(settings);
        std::vector<std::pair<std::string, std::string>> expected{
            {"printer", "Print to File"}, {"output-uri", c.uri}, {"output-file-format", "pdf"}};
        EXPECT_EQ(*settings, expected);
    }
}

}  // namespace
}  // namespace tessellarium::print
