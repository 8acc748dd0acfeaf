#pragma once

#include <optional>

namespace tessellarium {

// Whether a window's web view gets the inspector: in the test build as its configuration says
// (on unless set off); in the shipped program never, whatever build type compiled it, since a
// distribution build without NDEBUG must not ship developer tools.
bool developer_tools_enabled(std::optional<bool> configured);

}  // namespace tessellarium
