#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "framework/invoke.h"

namespace tessellarium {

// Objects the front end holds by number (images so far); "plugin:resources|close" drops them.
class ResourceTable {
public:
    template <class T>
    std::uint32_t add(std::shared_ptr<T> value) {
        std::lock_guard lock(mutex_);
        auto id = next_id_++;
        values_[id] = Entry{std::move(value), &typeid(T)};
        return id;
    }

    template <class T>
    std::shared_ptr<T> get(std::uint32_t id) const {
        std::lock_guard lock(mutex_);
        auto found = values_.find(id);
        if (found == values_.end() || *found->second.type != typeid(T))
            return nullptr;
        return std::static_pointer_cast<T>(found->second.value);
    }

    bool close(std::uint32_t id) {
        std::lock_guard lock(mutex_);
        return values_.erase(id) != 0;
    }

private:
    struct Entry {
        std::shared_ptr<void> value;
        const std::type_info* type = nullptr;
    };
    mutable std::mutex mutex_;
    std::map<std::uint32_t, Entry> values_;
    std::uint32_t next_id_ = 1;
};

// A picture held as a resource: RGBA pixels, row after row.
struct Image {
    Bytes rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

}  // namespace tessellarium
