/*
 * Decides whether a path named by the caller may be touched, and moves files into a trash folder
 * without reusing a taken name. Both entry points walk the relative path one component at a time
 * and lstat each step, so a link is noticed where it occurs instead of being followed. The
 * caller's scope predicate and the deny patterns must both agree before a document is accepted.
 * trash_markdown_file() then prepares the trash folder and leaves the choice of name and system
 * call to move_to_trash().
 */
#include "gate/trash_paths.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace tessellarium::markdown_paths {

namespace fs = std::filesystem;

namespace {

constexpr const char* forbidden = "forbidden path";

// Changes only A to Z, so 'M' (77) becomes 'm' (109); other bytes, UTF-8 sequences included, stay
// as they are whatever the locale.
std::string lower_ascii(std::string_view text) {
    std::string lowered(text);
    for (auto& c : lowered) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    }
    return lowered;
}

// Looks at the last component only: "a.md/b" has no extension, "Notes.MD" gives "md", and ".md"
// also gives "md".
std::string extension_of(std::string_view path) {
    auto slash = path.rfind('/');
    std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = last.rfind('.');
    if (dot == std::string_view::npos)
        return {};
    return lower_ascii(last.substr(dot + 1));
}

// missing stands for any failed lstat, so a caller that needs "does not exist" must also compare
// the error number with ENOENT.
enum class Kind { missing, file, directory, link, other };

// lstat of a path: its kind, or the error number.
Kind kind_of(const fs::path& path, int& error_number) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        error_number = errno;
        return Kind::missing;
    }
    error_number = 0;
    if (S_ISLNK(info.st_mode))
        return Kind::link;
    if (S_ISDIR(info.st_mode))
        return Kind::directory;
    if (S_ISREG(info.st_mode))
        return Kind::file;
    return Kind::other;
}

Status os_failure(int error_number) {
    return fail(os_error_text(error_number));
}

// Compares whole components, so a name such as "a..b" is not taken for a parent step.
bool has_parent_component(const fs::path& path) {
    return std::any_of(path.begin(), path.end(), [](const fs::path& part) { return part == ".."; });
}

}  // namespace

// The route only ever moves forward, from no_replace to link to rename, and is kept for the names
// that follow, so a call the file system lacks is not tried again for each candidate.
Status move_to_trash(const fs::path& target, const fs::path& trash, const std::string& name,
                     const DenyScope& deny, std::uint64_t milliseconds) {
    auto candidates = trash_candidate_names(name, milliseconds);
    enum class Route { no_replace, link, rename };
    Route route = Route::no_replace;
    for (std::size_t index = 0; index < candidates.size(); ++index) {
        fs::path candidate = trash / candidates[index];
        // Checked for each name, since a pattern may match "a 2.md" but not "a.md". A match ends
        // the move instead of skipping to the next name.
        if (deny.matches(candidate))
            return fail(forbidden);
        if (route == Route::no_replace) {
            if (::renameat2(AT_FDCWD, target.c_str(), AT_FDCWD, candidate.c_str(),
                            RENAME_NOREPLACE) == 0)
                return ok();
            if (errno == EEXIST)
                continue;
            // These three errors mean that the call or its flag is not available here; control
            // then falls into the link step with the same candidate. Other errors end the move.
            if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
                return os_failure(errno);
            route = Route::link;
        }
        if (route == Route::link) {
            if (::link(target.c_str(), candidate.c_str()) == 0) {
                if (::unlink(target.c_str()) != 0) {
                    // Saved before the clean-up, whose own unlink may overwrite errno. Removing
                    // the new link leaves the file under its old name only.
                    int error_number = errno;
                    ::unlink(candidate.c_str());
                    return os_failure(error_number);
                }
                return ok();
            }
            if (errno == EEXIST)
                continue;
            // A file system without hard links: start the checked renames from the first name.
            route = Route::rename;
            // The loop's increment wraps this value round to 0, so names passed over earlier are
            // tried again. It happens once at most, as the route is now rename.
            index = static_cast<std::size_t>(-1);
            continue;
        }
        int error_number = 0;
        Kind kind = kind_of(candidate, error_number);
        // rename() replaces an existing file, so lstat looks at the name first. An error other
        // than ENOENT does not show that the name is free and ends the move.
        if (kind != Kind::missing)
            continue;
        if (error_number != ENOENT)
            return os_failure(error_number);
        if (::rename(target.c_str(), candidate.c_str()) != 0)
            return os_failure(errno);
        return ok();
    }
    return fail("destination exists");
}

Result<std::string> read_deny_path(const nlohmann::json& entry) {
    if (entry.is_string())
        return entry.get<std::string>();
    if (entry.is_object()) {
        auto found = entry.find("path");
        if (found != entry.end() && found->is_string())
            return found->get<std::string>();
    }
    return fail("data did not match any variant of untagged enum DenyPath");
}

// One bad entry voids the whole scope. Dropping just that entry would silently lift a ban, whereas
// none makes the callers refuse.
std::optional<DenyScope> build_deny_scope(const nlohmann::json& deny_entries,
                                          const context::BaseDirectories& directories) {
    if (!deny_entries.is_array())
        return std::nullopt;
    std::vector<std::string> patterns;
    for (const auto& entry : deny_entries) {
        auto pattern = read_deny_path(entry);
        if (!pattern)
            return std::nullopt;
        // Only a leading '$' marks a variable; other patterns are taken over unchanged.
        if (pattern->starts_with('$')) {
            auto expanded = context::expand_scope_pattern(*pattern, directories);
            if (!expanded)
                return std::nullopt;
            patterns.push_back(std::move(*expanded));
        } else {
            patterns.push_back(std::move(*pattern));
        }
    }
    return DenyScope(std::move(patterns));
}

bool is_markdown_or_text_path(std::string_view path) {
    std::string extension = extension_of(path);
    return extension == "md" || extension == "markdown" || extension == "mdown" ||
           extension == "mkd" || extension == "txt";
}

std::vector<std::string> trash_candidate_names(std::string_view name, std::uint64_t milliseconds) {
    std::string_view stem = name;
    std::string_view extension;
    auto dot = name.rfind('.');
    // A dot in first place starts a hidden name, not an extension: ".md" gives ".md 2", while
    // "a.tar.gz" gives "a.tar 2.gz".
    if (dot != std::string_view::npos && dot != 0) {
        stem = name.substr(0, dot);
        extension = name.substr(dot);
    }
    std::vector<std::string> names;
    names.reserve(1000);
    names.emplace_back(name);
    // 998 numbered names, which with the plain name and the one with the time make the 1000
    // reserved above.
    for (int number = 2; number <= 999; ++number)
        names.push_back(std::string(stem) + " " + std::to_string(number) + std::string(extension));
    names.push_back(std::string(stem) + " " + std::to_string(milliseconds) +
                    std::string(extension));
    return names;
}

std::string os_error_text(int error_number) {
    return std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) +
           ")";
}

// Checks run from the root inwards, and nothing on disk changes until all checks on root and
// target have passed. Refusals share one text, while failed system calls report their own error.
Status trash_markdown_file(std::string_view window_label, const std::optional<DenyScope>& deny,
                           const ScopeAllows& fs_scope_allows, std::string_view root_text,
                           std::string_view relative_path) {
    if (window_label != "main" || !deny)
        return fail(forbidden);
    fs::path root(root_text);
    if (!root.is_absolute() || has_parent_component(root))
        return fail(forbidden);
    struct stat info {};
    if (::stat(root.c_str(), &info) != 0)
        return os_failure(errno);
    int error_number = 0;
    // stat() above follows links, so a root that is itself a link to a folder looks like a folder
    // there; the lstat in kind_of() finds it out.
    if (!S_ISDIR(info.st_mode) || kind_of(root, error_number) == Kind::link)
        return fail(forbidden);
    if (!fs_scope_allows(root) || deny->matches(root))
        return fail(forbidden);

    if (relative_path.empty() || !is_markdown_or_text_path(relative_path))
        return fail(forbidden);
    fs::path target = root;
    int components = 0;
    for (const auto& part : fs::path(relative_path)) {
        std::string text = part.string();
        // The empty test must come before front(). Refusing a leading dot also keeps files already
        // in ".trash" from being trashed again.
        if (text.empty() || text == "/" || text == "." || text == ".." || text.front() == '.' ||
            text.find('\\') != std::string::npos)
            return fail(forbidden);
        target /= part;
        ++components;
        // For "a/b/c.md" this looks at a, then a/b, then a/b/c.md, so a link in the middle is
        // refused before anything below it is examined.
        Kind kind = kind_of(target, error_number);
        if (kind == Kind::missing)
            return os_failure(error_number);
        if (kind == Kind::link)
            return fail(forbidden);
    }
    if (components == 0 || fs::path(relative_path).is_absolute())
        return fail(forbidden);
    Kind kind = kind_of(target, error_number);
    if (kind == Kind::missing)
        return os_failure(error_number);
    if (kind == Kind::directory || kind == Kind::link)
        return fail(forbidden);
    if (!fs_scope_allows(target) || deny->matches(target))
        return fail(forbidden);
    std::string name = target.filename().string();

    fs::path trash = root / ".trash";
    // Asked before mkdir, so a denied trash folder is not created.
    if (deny->matches(trash))
        return fail(forbidden);
    Kind trash_kind = kind_of(trash, error_number);
    if (trash_kind == Kind::missing) {
        if (error_number != ENOENT)
            return os_failure(error_number);
        if (::mkdir(trash.c_str(), 0755) != 0)
            return os_failure(errno);
    } else if (trash_kind != Kind::directory) {
        return fail(forbidden);
    }
    auto now = std::chrono::system_clock::now().time_since_epoch();
    auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    // A system clock set before 1970 gives a negative count, which would turn into a huge number
    // when made unsigned.
    return move_to_trash(target, trash, name, *deny,
                         milliseconds < 0 ? 0 : static_cast<std::uint64_t>(milliseconds));
}

// The scope predicate is asked about the document only; the picture is tied to it by lying below
// the same folder and is checked against the deny patterns.
std::optional<fs::path> check_file_picture(const std::optional<DenyScope>& deny,
                                           const ScopeAllows& fs_scope_allows,
                                           std::string_view path_text, std::string_view picture) {
    fs::path path(path_text);
    if (!path.is_absolute() || !is_markdown_or_text_path(path_text) || !deny)
        return std::nullopt;
    if (!fs_scope_allows(path) || deny->matches(path))
        return std::nullopt;
    static constexpr std::string_view kinds[] = {"png",  "jpg", "jpeg", "gif",
                                                 "webp", "svg", "avif", "bmp"};
    std::string extension = extension_of(picture);
    if (std::find(std::begin(kinds), std::end(kinds), extension) == std::end(kinds))
        return std::nullopt;
    fs::path current = path.parent_path();
    if (current.empty() || fs::path(picture).is_absolute())
        return std::nullopt;
    int appended = 0;
    int error_number = 0;
    for (const auto& part : fs::path(picture)) {
        std::string text = part.string();
        // Skipped parts add nothing, so "./img/a.png" is built and later matched as img/a.png
        // below the document's folder.
        if (text == "." || text.empty())
            continue;
        if (text == ".." || text.front() == '.' || text == "/")
            return std::nullopt;
        current /= part;
        ++appended;
        Kind kind = kind_of(current, error_number);
        if (kind == Kind::missing || kind == Kind::link)
            return std::nullopt;
    }
    // The extension was judged by name alone, so a folder called "a.png" gets this far and is
    // refused here.
    if (appended == 0 || kind_of(current, error_number) != Kind::file)
        return std::nullopt;
    if (deny->matches(current))
        return std::nullopt;
    return current;
}

}  // namespace tessellarium::markdown_paths
