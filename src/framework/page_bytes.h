#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "framework/invoke.h"

namespace tessellarium {

// The page's byte channel: a helper loaded into the web process copies a raw call body into a
// memory region it shares with the host once per page, and sends only the call's name, key,
// headers and length. Large bodies then cross without the fresh buffers a request body needs on
// each side, which is what bounds the "ipc" scheme's throughput.

// The global function the helper defines for the application page; the IPC script takes it at
// document start and removes it from the window.
inline constexpr std::string_view page_bytes_function = "__TESSELLARIUM_PAGE_BYTES__";
// Messages from the web process: the region's file descriptor, then one per call.
inline constexpr std::string_view page_bytes_attach_message = "tessellarium-page-bytes-attach";
inline constexpr std::string_view page_bytes_call_message = "tessellarium-page-bytes-call";
inline constexpr std::string_view page_bytes_reply_message = "tessellarium-page-bytes-reply";
// Bodies up to this size take the channel; larger ones go through the "ipc" scheme.
inline constexpr std::size_t page_bytes_region_size = std::size_t{32} << 20;
// The folder beside the executable that holds the helper.
inline constexpr std::string_view page_bytes_extension_folder = "web-extensions";

// Reply kinds as the helper hands them to the page: JSON text, an error text, or bytes.
enum class PageBytesReplyKind : std::uint32_t { json = 0, error = 1, bytes = 2 };

// The host's read-only view of a region the web process created. The web process is the less
// trusted side, so only a memfd sealed against shrinking is mapped: a region that could shrink
// under the host would fault the host on the next read.
class SharedRegion {
public:
    // Maps `descriptor` (left open for the caller to close) when it is sealed against growing and
    // shrinking and holds exactly `expected_size` bytes.
    static std::optional<SharedRegion> map_sealed(int descriptor, std::size_t expected_size);

    SharedRegion(SharedRegion&& other) noexcept;
    SharedRegion& operator=(SharedRegion&& other) noexcept;
    SharedRegion(const SharedRegion&) = delete;
    SharedRegion& operator=(const SharedRegion&) = delete;
    ~SharedRegion();

    std::size_t size() const { return size_; }
    // The first `length` bytes copied out, or nothing when the region is shorter.
    std::optional<Bytes> copy_prefix(std::size_t length) const;

private:
    SharedRegion(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace tessellarium
