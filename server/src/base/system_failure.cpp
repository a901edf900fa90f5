/*
 * Joins a failed call's name and its errno text.
 */
#include "base/system_failure.hpp"

#include "base/system_error.hpp"

namespace defview {

std::string describe(const SystemFailure& failure) { return failure.call + ": " + systemErrorText(failure.code); }

}  // namespace defview
