/*
 * Decides on the inspector at compile time; only the test build heeds the configuration.
 */
#include "framework/developer_tools.h"

namespace tessellarium {

bool developer_tools_enabled(std::optional<bool> configured) {
#ifdef TESSELLARIUM_TEST_BUILD
    return configured.value_or(true);
#else
    (void)configured;
    return false;
#endif
}

}  // namespace tessellarium
