#pragma once

#include <mutex>
#include <string>

namespace defview {

// The docs directory text, which a request may read while another replaces it.
class DocsDirectoryHolder {
public:
    std::string get() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return text_;
    }
    void set(std::string text) {
        std::lock_guard<std::mutex> lock(mutex_);
        text_ = std::move(text);
    }

private:
    mutable std::mutex mutex_;
    std::string text_;
};

// The six settings of the command line. Written only while the command line is read.
struct Settings {
    std::string port = "8080";
    std::string staticDirectory = "static";
    DocsDirectoryHolder docsDirectory;
    std::string dataDirectory;
    std::string templateDirectory;
    bool trace = false;
};

}  // namespace defview
