#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "core/body_source.hpp"
#include "core/response_writer.hpp"
#include "base/unique_fd.hpp"

namespace defview {

struct RangeSelection {
    bool answered = false;              // 416 was sent
    int status = 200;                   // 200 or 206
    std::int64_t length = 0;            // number of body bytes
    std::unique_ptr<BodySource> body;   // where they come from; owns the file
};

// Chooses what part of a file of `size` bytes to send for the Range value. May set Content-Range
// and replace Content-Type (multipart). Without ranges: status 200, the whole file from 0.
RangeSelection selectRanges(ResponseWriter& writer, std::string_view rangeValue, std::int64_t size,
                            std::string_view contentType, UniqueFd file);

}  // namespace defview
