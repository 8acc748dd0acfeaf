#pragma once

#include <filesystem>

namespace tessellarium {

// The file-system scope as the opened-file commands see it. The file area installs it in the
// managed state; without one, no path is allowed.
class OpenedFileScope {
public:
    virtual ~OpenedFileScope() = default;
    // Whether the application may read `path` (a resolved, absolute path).
    virtual bool allowed(const std::filesystem::path& path) const = 0;
    // Whether `path` falls under the command's deny rules.
    virtual bool denied(const std::filesystem::path& path) const = 0;
    // Lets the front end read and write `path` from now on; failures are the scope's own.
    virtual void grant(const std::filesystem::path& path) = 0;
};

}  // namespace tessellarium
