#pragma once

#include <string>
#include <utility>
#include <variant>

namespace tessellarium {

// The error half of a Result: a text that may reach the front end as it is.
struct Failure {
    std::string message;
};

inline Failure fail(std::string message) {
    return Failure{std::move(message)};
}

// A value or a Failure. Commands answer with error texts, never with exceptions, so every
// fallible step returns one of these.
template <class T>
class Result {
public:
    Result(T value) : storage_(std::in_place_index<0>, std::move(value)) {}
    Result(Failure failure) : storage_(std::in_place_index<1>, std::move(failure)) {}

    bool has_value() const { return storage_.index() == 0; }
    explicit operator bool() const { return has_value(); }

    T& value() & { return std::get<0>(storage_); }
    const T& value() const& { return std::get<0>(storage_); }
    T&& value() && { return std::get<0>(std::move(storage_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const std::string& error() const { return std::get<1>(storage_).message; }
    Failure failure() const { return std::get<1>(storage_); }

private:
    std::variant<T, Failure> storage_;
};

struct Done {};

// Success without a value.
using Status = Result<Done>;

inline Status ok() {
    return Done{};
}

}  // namespace tessellarium
