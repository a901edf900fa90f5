#include "files/site_root.hpp"

#include <memory>

#include "files/named_file.hpp"

namespace defview {

Result<File> FileSystem::open(std::string_view name) const {
    Result<File> opened = fs.open(name);
    if (!opened.ok()) return opened;
    Result<FileStatus> status = opened.value().status();
    if (!status.ok()) return status.failure();
    if (!status.value().isDirectory) return opened;
    std::string index(name);
    if (!index.empty() && index.back() == '/') index.pop_back();
    index.append("/index.html");
    Result<File> probe = fs.open(index);
    if (!probe.ok()) return probe.failure();
    opened.value().keepIndexPage(std::move(probe.value()));
    return opened;
}

Handler makeSiteRoot(const std::string& staticDirectory) {
    // The handler keeps the file system alive for as long as any copy of it exists.
    auto site = std::make_shared<const FileSystem>(staticDirectory);
    Handler serve = makeFileServer(*site);
    return [site, serve](ResponseWriter& writer, const Request& request) { serve(writer, request); };
}

}  // namespace defview
