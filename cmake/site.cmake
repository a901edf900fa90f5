# The viewer's static site, assembled from web/ and the npm packages pinned in
# web/package-lock.json into ${DEFVIEW_SITE_DIR}. The browser tests serve it and the install
# rules copy it.
set(DEFVIEW_SITE_DIR ${CMAKE_BINARY_DIR}/site)
file(GLOB DEFVIEW_WEB_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/web/*.html ${CMAKE_SOURCE_DIR}/web/*.svg ${CMAKE_SOURCE_DIR}/web/*.js ${CMAKE_SOURCE_DIR}/web/*.css)
add_custom_command(
  OUTPUT ${DEFVIEW_SITE_DIR}/index.html
  COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/build-site.sh ${DEFVIEW_SITE_DIR}
  DEPENDS ${DEFVIEW_WEB_SOURCES} ${CMAKE_SOURCE_DIR}/web/package.json
          ${CMAKE_SOURCE_DIR}/web/package-lock.json ${CMAKE_SOURCE_DIR}/scripts/build-site.sh
  COMMENT "Assembling the viewer site in ${DEFVIEW_SITE_DIR}"
  VERBATIM)
find_program(DEFVIEW_NPM npm)
if(DEFVIEW_NPM)
  add_custom_target(site ALL DEPENDS ${DEFVIEW_SITE_DIR}/index.html)
else()
  message(WARNING "npm not found: the viewer site is not built by default (scripts/install-deps.sh site)")
  add_custom_target(site DEPENDS ${DEFVIEW_SITE_DIR}/index.html)
endif()
