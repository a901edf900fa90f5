#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <variant>

namespace defview {

// How this program fails.
//
// Bad input, a missing file or a refused system call is a failure, and failures are values: a
// function that can fail returns Result<T, Error>, with the error type of its layer
// (FileFailure for file-system work in base/file_failure.hpp, SystemFailure for a system call in
// base/system_failure.hpp). Every caller tests ok() before it takes the value.
//
// A broken promise of our own code (taking the value of a failure, a status code out of range,
// registering a route twice) is a program fault: it throws ProgramFault. Inside a handler the
// connection's fault recovery catches it like any other fault and closes only that connection;
// anywhere else it ends the process with a fatal log line (main/main.cpp).
class ProgramFault : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// A value, or the failure that prevented it. Access is checked: value() of a failure and error()
// of a value are program faults.
template <typename T, typename Error>
class Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return state_.index() == 0; }

    T& value() & { return *checkedValue(); }
    const T& value() const& { return *checkedValue(); }
    T&& value() && { return std::move(*checkedValue()); }

    const Error& error() const {
        if (ok()) throw ProgramFault("error() of a result that holds a value");
        return std::get<1>(state_);
    }

private:
    T* checkedValue() {
        if (!ok()) throw ProgramFault("value() of a result that holds a failure");
        return &std::get<0>(state_);
    }
    const T* checkedValue() const {
        if (!ok()) throw ProgramFault("value() of a result that holds a failure");
        return &std::get<0>(state_);
    }

    std::variant<T, Error> state_;
};

// The value of a step that has nothing to give back but can fail.
struct Done {};

}  // namespace defview
