#include "routing/cache_control.hpp"

#include <utility>

namespace defview {

Handler revalidatedOnEveryUse(Handler handler) {
    return [inner = std::move(handler)](ResponseWriter& writer, const Request& request) {
        // Set before the handler runs, so that its refusals and redirects carry it too.
        writer.header().set("Cache-Control", "no-cache");
        inner(writer, request);
    };
}

}  // namespace defview
