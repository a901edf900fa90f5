/*
 * Turns a path on disk, or the path of a request, into one sendFileAnswer call with a file system
 * and a name inside it. The first entry builds a file system for that single call; the second
 * gives a handler that borrows one and cleans the request path first.
 */
#include "files/named_file.hpp"

#include <string>

#include "core/fixed_answers.hpp"
#include "core/path_text.hpp"
#include "files/dir_file_system.hpp"
#include "files/file_answer.hpp"

namespace defview {

void serveNamedFile(ResponseWriter& writer, const Request& request, std::string_view path) {
    if (hasDotDotElement(request.path)) {
        sendError(writer, "invalid URL path", 400);
        return;
    }
    std::size_t slash = path.rfind('/');
    // The slash stays with the directory: "/a.txt" splits into "/" and "a.txt", so a file in the
    // root does not end up with an empty directory.
    std::string_view directory = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    DirFileSystem fileSystem{std::string(directory)};
    sendFileAnswer(writer, request, fileSystem, name, false, request.path);
}

Handler makeFileServer(const FileSystemInterface& fileSystem) {
    return [&fileSystem](ResponseWriter& writer, const Request& request) {
        std::string requestPath = request.path;
        if (requestPath.empty() || requestPath.front() != '/') requestPath.insert(0, "/");
        std::string name = cleanPath(requestPath);
        sendFileAnswer(writer, request, fileSystem, name, true, requestPath);
    };
}

}  // namespace defview
