#pragma once

#include <string>
#include <string_view>

#include "files/disk_folder.hpp"
#include "files/file_tree.hpp"
#include "routing/handler.hpp"

namespace defview {

// The static site's folder: a directory is only opened when it holds an index page, so the site
// never shows a listing.
class SiteFolder final : public FileTree {
public:
    explicit SiteFolder(std::string staticDirectory) : folder_(std::move(staticDirectory)) {}

    FileResult<Opened> open(const Request& request, std::string_view name) const override;

private:
    DiskFolder folder_;
};

// The handler of "/": the static site directory, with canonical slashes.
Handler makeSiteRoot(const std::string& staticDirectory);

}  // namespace defview
