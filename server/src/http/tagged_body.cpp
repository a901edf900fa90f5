/*
 * Answers with a tagged body or a bodiless 304; the tag is set first, because the header set is
 * closed once the status is fixed.
 */
#include "http/tagged_body.hpp"

#include <string>

#include "http/entity_tags.hpp"

namespace defview {

void writeTaggedBody(ResponseWriter& writer, const Request& request, std::string_view body) {
    const std::string tag = strongEntityTag(body);
    writer.header().set("ETag", tag);
    const TagListEnd condition = readEntityTagList(request.header("If-None-Match"), tag);
    if (condition == TagListEnd::matched || condition == TagListEnd::wildcard) {
        writer.setStatus(304);
        return;
    }
    writer.write(body);
}

}  // namespace defview
