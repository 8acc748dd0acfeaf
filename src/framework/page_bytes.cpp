/*
 * Maps a sealed memory region read-only and hands out private copies of its start. map_sealed
 * creates the mapping, moves pass it on, and the last holder unmaps it.
 */
#include "framework/page_bytes.h"

#include "framework/body_buffers.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cstring>
#include <utility>

namespace tessellarium {

std::optional<SharedRegion> SharedRegion::map_sealed(int descriptor, std::size_t expected_size) {
    if (descriptor < 0 || expected_size == 0)
        return std::nullopt;
    // Fails for descriptors without sealing support. Seals cannot be removed, so once both are
    // seen the size read next stays true for the life of the mapping.
    int seals = ::fcntl(descriptor, F_GET_SEALS);
    if (seals < 0 || !(seals & F_SEAL_SHRINK) || !(seals & F_SEAL_GROW))
        return std::nullopt;
    struct stat info {};
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::uint64_t>(info.st_size) != expected_size)
        return std::nullopt;
    // The mapping stays valid after the descriptor is closed.
    void* mapped = ::mmap(nullptr, expected_size, PROT_READ, MAP_SHARED, descriptor, 0);
    if (mapped == MAP_FAILED)
        return std::nullopt;
    return SharedRegion(static_cast<const std::uint8_t*>(mapped), expected_size);
}

// Leaves the source with null and 0, so its destructor does not unmap the region a second time.
SharedRegion::SharedRegion(SharedRegion&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

SharedRegion& SharedRegion::operator=(SharedRegion&& other) noexcept {
    if (this != &other) {
        if (data_)
            ::munmap(const_cast<std::uint8_t*>(data_), size_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

SharedRegion::~SharedRegion() {
    if (data_)
        ::munmap(const_cast<std::uint8_t*>(data_), size_);
}

std::optional<Bytes> SharedRegion::copy_prefix(std::size_t length) const {
    if (length > size_)
        return std::nullopt;
    // Copied before anything reads it: the web process can still write to the region.
    Bytes bytes = take_body_buffer(length);
    // An empty buffer may have a null data pointer, which memcpy must not be given.
    if (length)
        std::memcpy(bytes.data(), data_, length);
    return bytes;
}

}  // namespace tessellarium
