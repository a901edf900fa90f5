#include "files/range_selection.hpp"

namespace defview {

// Placeholder until byte ranges land: always the whole file.
RangeSelection selectRanges(ResponseWriter&, std::string_view, std::int64_t size, std::string_view, UniqueFd file) {
    RangeSelection selection;
    selection.status = 200;
    selection.length = size;
    selection.body = std::make_unique<FileRegionSource>(std::move(file), 0, size);
    return selection;
}

}  // namespace defview
