#include "text/percent.h"

#include <gtest/gtest.h>

namespace tessellarium {
namespace {

// The decoder every path check and the command names share: one table for all of them.
TEST(PercentDecode, DecodesEscapesAndRefusesMalformedOnes) {
    struct Case {
        std::string_view text;
        std::optional<std::string> decoded;
    };
    const Case cases[] = {
        {"", ""},
        {"/home/ada/notes.md", "/home/ada/notes.md"},
        {"plugin%3Awindow%7Cclose", "plugin:window|close"},
        {"/a%20b%25.md", "/a b%.md"},
        {"%2F%2fhome", "//home"},
        {"%2e%2E/x", "../x"},
        {"%e2%82%ac", "\xe2\x82\xac"},
        {"bad%zzend", std::nullopt},
        {"end%4", std::nullopt},
        {"end%", std::nullopt},
        {"%4G", std::nullopt},
        {"/a%00/b", std::nullopt},
    };
    for (const auto& test : cases)
        EXPECT_EQ(percent_decode(test.text), test.decoded) << "'" << test.text << "'";
}

}  // namespace
}  // namespace tessellarium
