#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "framework/result.h"

namespace tessellarium::plugin_files {

// The folder of a store word under the plugins root: "zq-plugins" -> "files",
// "zq-on-device-ai" -> "smart-connections"; anything else is none.
std::optional<std::string_view> store_folder(std::string_view store);

// 1 to 128 bytes of letters, digits, ".", "-" and "_"; no leading ".", no "..", no ".partial" end.
bool is_valid_file_name(std::string_view name);

// "gone" for a missing file, "full" for a full disk, "io" for anything else.
std::string store_error_word(std::error_code error);

// The file store under one plugins root. Blocking; the commands run it on the blocking pool.
class PluginFileStore {
public:
    explicit PluginFileStore(std::filesystem::path root) : root_(std::move(root)) {}

    const std::filesystem::path& root() const { return root_; }

    Result<std::vector<std::string>> list(std::string_view folder) const;
    Result<std::vector<std::uint8_t>> read(std::string_view folder, std::string_view name) const;
    Status write(std::string_view folder, std::string_view name,
                 std::span<const std::uint8_t> bytes) const;
    Status remove(std::string_view folder, std::string_view name) const;
    Status clear(std::string_view folder) const;

private:
    std::filesystem::path root_;
};

}  // namespace tessellarium::plugin_files
