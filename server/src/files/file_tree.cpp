/*
 * Names a directory's index page without doubling the slash: "docs" and "docs/" both give
 * "docs/index.html".
 */
#include "files/file_tree.hpp"

namespace defview {

std::string indexPageName(std::string_view directoryName) {
    std::string index(directoryName);
    if (index.ends_with('/')) index.pop_back();
    index.push_back('/');
    index.append(kIndexPage);
    return index;
}

}  // namespace defview
