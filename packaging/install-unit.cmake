# Writes defview@.service for the prefix this install runs with. A scratch file per destination
# keeps installs to different places that run at once apart.
string(MD5 destination "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(scratch "${DEFVIEW_UNIT_SCRATCH}/${destination}/defview@.service")
# systemd takes absolute paths only; a relative --prefix is taken from where the install runs.
get_filename_component(prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
set(DEFVIEW_BINARY "${prefix}/${DEFVIEW_BINDIR}/defview")
set(DEFVIEW_SITE "${prefix}/${DEFVIEW_SHARE_DIR}/site")
configure_file("${DEFVIEW_UNIT_TEMPLATE}" "${scratch}" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${DEFVIEW_UNIT_DIR}" TYPE FILE FILES "${scratch}")
file(REMOVE_RECURSE "${DEFVIEW_UNIT_SCRATCH}/${destination}")
