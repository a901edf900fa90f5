#pragma once

#include "routing/handler.hpp"

namespace defview {

// The handler with "Cache-Control: no-cache" on every answer it gives: a cache may keep a copy
// but revalidates it before each use. What a route reads from disk may change at any moment, and
// without the header every cache picks a lifetime of its own and serves stale copies meanwhile.
Handler revalidatedOnEveryUse(Handler handler);

}  // namespace defview
