#include "files/conditional.hpp"

namespace defview {

// Placeholder until conditional requests land: nothing is answered, no range is used.
PreconditionOutcome evaluatePreconditions(ResponseWriter&, const Request&, FileTime) { return {}; }

Condition checkIfModifiedSince(const Request&, FileTime) { return Condition::none; }

void sendNotModified(ResponseWriter& writer) {
    writer.header().remove("Content-Type");
    writer.header().remove("Content-Length");
    writer.setStatus(304);
}

}  // namespace defview
