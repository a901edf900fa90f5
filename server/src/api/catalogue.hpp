#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "http/request.hpp"
#include "http/response_writer.hpp"

namespace defview {

// The descriptor of one custom view renderer offered by the application.
// The type and field names below are kept as the system's published interface spells them.
struct oTemplate {
    std::string Extension;
    std::string Renderer;
    std::string Url;
};

// One catalogued data file.
struct Definition {
    std::string FileName;  // the entry's name in data/, byte for byte
    std::string Describe;  // the decoded text of the file's "title"
};

// The whole catalogue answer.
struct DirectoryList {
    std::vector<oTemplate> Custom;
    std::vector<Definition> Files;
};

// GET /api/view: the renderer descriptor and every *.json file of the working directory's data/
// folder with its title, as compact JSON. A broken folder or file (one without a text "title"
// included) is logged and answered 500. The answer carries a strong ETag of its exact bytes, and
// a GET whose If-None-Match names it is answered 304. The name is the published interface's.
void apiHandlerView(ResponseWriter& writer, const Request& request);

// The compact JSON form of a catalogue, members in field order.
std::string encodeDirectoryList(const DirectoryList& list);

}  // namespace defview
