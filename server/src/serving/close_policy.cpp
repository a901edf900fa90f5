#include "serving/close_policy.hpp"

namespace defview {

AfterAnswer ClosePolicy::afterAnswer(bool wentOutWhole) const {
    if (ending_ == Ending::refusal) return AfterAnswer::linger;
    if (ending_ == Ending::fault) return AfterAnswer::lingerNow;
    if (wentOutWhole && !answerIsLast_ && !nextRequestUnknown_) return AfterAnswer::nextRequest;
    // A body left unread may still be on its way even when none of it has arrived yet.
    if (nextRequestUnknown_) return AfterAnswer::linger;
    return AfterAnswer::closeWhenQuiet;
}

}  // namespace defview
