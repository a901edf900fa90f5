#!/usr/bin/env bash
# Installs the Debian packages that building and testing defview need, when they are missing.
#
#   scripts/install-deps.sh [build] [site] [hardening] [browser] [package] [deploy]   (no group named: all)
#
# build:     compiler, CMake, GoogleTest, Google Benchmark, curl (a real client in the tests)
# site:      Node.js and npm, which build the viewer
# hardening: clang and its runtime libraries, for fuzzing and sanitizers
# browser:   Chromium, for the viewer's browser tests
# package:   the Debian package and its checks: dpkg-shlibdeps, file, lintian, mandoc, systemd-analyze,
#            systemd-socket-activate
# deploy:    HAProxy and Varnish, for the test of two instances behind a load balancer and a cache
#
# As root it installs with apt-get; otherwise it prints the command to run and exits with 1.
set -euo pipefail

declare -A PACKAGE_GROUPS=(
  [build]="g++ cmake make libgtest-dev libgmock-dev libbenchmark-dev curl"
  [site]="nodejs npm"
  [hardening]="clang libclang-rt-dev"
  [browser]="chromium"
  [package]="dpkg-dev file lintian mandoc systemd"
  [deploy]="haproxy varnish"
)

installed() {
  [ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null)" = "install ok installed" ]
}

present() {
  case "$1" in
    # Some Node.js builds bundle npm and conflict with Debian's npm package: the commands count.
    nodejs) installed nodejs || command -v node >/dev/null 2>&1 ;;
    npm) installed npm || command -v npm >/dev/null 2>&1 ;;
    chromium) installed chromium || command -v chromium >/dev/null 2>&1 ;;
    libclang-rt-dev) installed libclang-rt-dev || installed libclang-rt-14-dev ;;
    *) installed "$1" ;;
  esac
}

requested=("$@")
if [ ${#requested[@]} -eq 0 ]; then
  requested=(build site hardening browser package deploy)
fi

missing=()
for group in "${requested[@]}"; do
  if [ -z "${PACKAGE_GROUPS[$group]+set}" ]; then
    echo "install-deps: unknown group '$group' (build, site, hardening, browser, package, deploy)" >&2
    exit 2
  fi
  for package in ${PACKAGE_GROUPS[$group]}; do
    present "$package" || missing+=("$package")
  done
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing Debian packages: ${missing[*]}" >&2
  echo "Install them with:" >&2
  echo "sudo apt-get install -y ${missing[*]}"
  exit 1
fi

echo "install-deps: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y "${missing[@]}"
