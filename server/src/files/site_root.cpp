#include "files/site_root.hpp"

#include <cerrno>
#include <memory>

#include "files/named_file.hpp"

namespace defview {

namespace {

// NAME/index.html for a directory name, one "/" at its end taken off first.
std::string indexPageName(std::string_view name) {
    std::string index(name);
    if (!index.empty() && index.back() == '/') index.pop_back();
    index.append("/index.html");
    return index;
}

}  // namespace

FileResult<File> FileSystem::open(const Request& request, std::string_view name) const {
    // A name with a slash at its end (the root) is a directory whenever its index page opens as a
    // file: that page alone answers, so the directory itself is not opened. Any other outcome
    // takes the full steps below, which give the same answers as always.
    if (!name.empty() && name.back() == '/') {
        const std::string index = indexPageName(name);
        FileResult<File> page = fs.open(request, index);
        if (page.ok()) {
            FileResult<FileStatus> status = page.value().status();
            if (status.ok() && !status.value().isDirectory) {
                return File::directoryOfIndexPage(fs.fullPath(name), std::move(page.value()));
            }
        }
    }
    FileResult<File> opened = fs.open(request, name);
    if (!opened.ok()) return opened;
    FileResult<FileStatus> status = opened.value().status();
    if (!status.ok()) return status.error();
    if (!status.value().isDirectory) return opened;
    const std::string index = indexPageName(name);
    FileResult<File> probe = fs.open(request, index);
    if (!probe.ok()) return probe.error();
    // A folder named index.html is no page: the directory would end up listed.
    FileResult<FileStatus> probeStatus = probe.value().status();
    if (probeStatus.ok() && probeStatus.value().isDirectory) {
        return failureFromErrno("open", fs.fullPath(index), ENOENT);
    }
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
