#pragma once

#include <cstdint>
#include <string>

#include "file_types/file_scope.h"
#include "framework/app_handle.h"
#include "framework/invoke.h"
#include "framework/result.h"

namespace tessellarium {

// Reads a file handed to the program, at most `max` bytes. Errors: "forbidden path", "notText",
// "tooLarge" or the system's text. The scope and deny rules apply to the path the open file
// really has, so a linked folder cannot lead into a denied one; links, folders, pipes and devices
// are "notText" and never block the read.
Result<Bytes> read_opened_file(const std::string& path, std::uint64_t max,
                               const OpenedFileScope* scope);

Task<void> read_opened_file_command(AppHandle& app, Invoke invoke);

}  // namespace tessellarium
