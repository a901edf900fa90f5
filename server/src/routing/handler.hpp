#pragma once

#include <functional>

#include "http/request.hpp"
#include "http/response_writer.hpp"

namespace defview {

// What a route runs: a plain synchronous function that answers through the writer and never
// touches the socket. Its answer may depend on the request's head, on what it reads through
// reads/request_reads.hpp and on the Date, and on nothing else: an answer that read only shared
// opens (and logged nothing) is given again, bytes as they were, to the later requests of the
// pass that send the same head (serving/answer_memo.hpp). An answer made of anything else (a
// random value, the time finer than the Date, the client's address) is marked as its own, as
// every read that is not an open marks it (PassCache::noteOwnRead()).
using Handler = std::function<void(ResponseWriter&, const Request&)>;

}  // namespace defview
