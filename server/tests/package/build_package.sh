#!/usr/bin/env bash
# Makes the Debian package of this build tree, as make package does for build-release/, into
# OUT_DIR; the package tests then read it from there.
#
#   build_package.sh BUILD_DIR OUT_DIR
set -euo pipefail
build=$1 out=$2
rm -rf "$out"
cd "$build"
cpack -G DEB -B "$out"
