#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <typeindex>

namespace tessellarium {

// Process-wide values that commands reach by type: one value per type, placed once.
class ManagedState {
public:
    // Places `value` unless a value of that type is already there; returns whether it was placed.
    template <class T>
    bool manage(std::shared_ptr<T> value) {
        std::lock_guard lock(mutex_);
        return values_.emplace(std::type_index(typeid(T)), std::move(value)).second;
    }

    // The value of type T, or null when none was placed.
    template <class T>
    std::shared_ptr<T> get() const {
        std::lock_guard lock(mutex_);
        auto found = values_.find(std::type_index(typeid(T)));
        if (found == values_.end())
            return nullptr;
        return std::static_pointer_cast<T>(found->second);
    }

private:
    mutable std::mutex mutex_;
    std::map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace tessellarium
