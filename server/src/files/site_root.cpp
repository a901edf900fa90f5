#include "files/site_root.hpp"

#include <cerrno>

#include "files/file_route.hpp"
#include "reads/request_reads.hpp"

namespace defview {

FileResult<FileTree::Opened> SiteFolder::open(const Request& request, std::string_view name) const {
    // A name with a slash at its end (the root) is a directory whenever its index page opens as a
    // file: that page alone answers, so the directory itself is not opened. Any other outcome
    // takes the full steps below, which give the same answers as always.
    if (name.ends_with('/')) {
        FileResult<File> page = folder_.openFile(request, indexPageName(name));
        if (page.ok()) {
            FileResult<FileStatus> status = page.value().status();
            if (status.ok() && !status.value().isDirectory) {
                return Opened{File::knownDirectory(folder_.fullPath(name)), std::move(page.value())};
            }
        }
    }
    FileResult<File> opened = folder_.openFile(request, name);
    if (!opened.ok()) return opened.error();
    FileResult<FileStatus> status = opened.value().status();
    if (!status.ok()) return status.error();
    if (!status.value().isDirectory) return Opened{std::move(opened.value()), std::nullopt};
    const std::string index = indexPageName(name);
    FileResult<File> probe = folder_.openFile(request, index);
    if (!probe.ok()) return probe.error();
    // A folder named index.html is no page: the directory would end up listed.
    FileResult<FileStatus> probeStatus = probe.value().status();
    if (probeStatus.ok() && probeStatus.value().isDirectory) {
        return failureFromErrno("open", ENOENT);
    }
    return Opened{std::move(opened.value()), std::move(probe.value())};
}

Handler makeSiteRoot(const std::string& staticDirectory) {
    return fileRouteHandler(FileRoute("/", staticDirectory, "", FilePolicy::indexOnly));
}

}  // namespace defview
