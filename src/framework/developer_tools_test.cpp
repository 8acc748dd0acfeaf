#include "framework/developer_tools.h"

#include <gtest/gtest.h>

namespace tessellarium {
namespace {

// Run in every tree: the test build follows the configuration, any other build refuses even a
// configuration that asks for the inspector.
TEST(DeveloperTools, OnlyTheTestBuildHasAnInspector) {
#ifdef TESSELLARIUM_TEST_BUILD
    EXPECT_TRUE(developer_tools_enabled(std::nullopt));
    EXPECT_TRUE(developer_tools_enabled(true));
    EXPECT_FALSE(developer_tools_enabled(false));
#else
    EXPECT_FALSE(developer_tools_enabled(std::nullopt));
    EXPECT_FALSE(developer_tools_enabled(true));
#endif
}

}  // namespace
}  // namespace tessellarium
