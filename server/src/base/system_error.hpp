#pragma once

#include <string>

namespace defview {

// The system's description of an errno value in lower case ("no such file or directory"), the
// form in which failures appear in log lines and answers.
std::string systemErrorText(int errorNumber);

}  // namespace defview
