#pragma once

#include <string>

namespace defview {

// The six settings of the command line. Written only while the command line is read, then only
// read; each route takes copies of the fields it uses.
struct Settings {
    std::string port = "8080";
    std::string staticDirectory = "static";
    std::string docsDirectory;
    std::string dataDirectory;
    std::string templateDirectory;
    bool trace = false;
};

}  // namespace defview
