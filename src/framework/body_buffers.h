#pragma once

#include <cstddef>

#include "framework/invoke.h"

namespace tessellarium {

// Large call bodies reuse memory that is already mapped. A raw body of megabytes is copied into
// a fresh buffer on every call otherwise, and on some machines mapping fresh pages costs many
// times the copy itself. A command that is done with its body gives the buffer back.

// A buffer of exactly `size` bytes (contents unspecified), reused when one is spare.
Bytes take_body_buffer(std::size_t size);

// Keeps `buffer` for a later call when it is large enough to matter and the spares are few.
void give_back_body_buffer(Bytes&& buffer);

}  // namespace tessellarium
