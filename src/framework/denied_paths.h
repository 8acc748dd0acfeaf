#pragma once

#include <filesystem>
#include <functional>

namespace tessellarium {

// The application's deny rule as the framework's own commands that read a file by path (the
// picture reader) see it. The application places one in the managed state at start; until then,
// and when none is there, every path counts as denied.
struct DeniedPaths {
    std::function<bool(const std::filesystem::path&)> denied;
};

}  // namespace tessellarium
