/*
 * Resolves the folders against a map that stands in for the environment, so the result does not
 * depend on the machine running the test.
 */
#include "framework/app_dirs.h"

#include <gtest/gtest.h>

#include <map>

namespace tessellarium {
namespace {

TEST(AppDirectories, XdgVariablesWithFallbacks) {
    // One variable for each case: absolute, empty and relative.
    std::map<std::string, std::string> environment{{"HOME", "/home/u"},
                                                   {"XDG_CONFIG_HOME", "/cfg"},
                                                   {"XDG_DATA_HOME", ""},
                                                   {"XDG_CACHE_HOME", "relative/cache"}};
    auto lookup = [&](std::string_view name) -> std::optional<std::string> {
        auto found = environment.find(std::string(name));
        if (found == environment.end())
            return std::nullopt;
        return found->second;
    };
    auto directories = resolve_app_directories("app.tessellarium", lookup);
    // An absolute value replaces the whole base, so the home folder plays no part here.
    EXPECT_EQ(directories.roaming, "/cfg/app.tessellarium");
    // Empty and relative values are ignored, as the XDG rules say.
    EXPECT_EQ(directories.local, "/home/u/.local/share/app.tessellarium");
    // The relative value leaves no trace in the result.
    EXPECT_EQ(directories.cache, "/home/u/.cache/app.tessellarium");
}

}  // namespace
}  // namespace tessellarium
