#!/usr/bin/env bash
# Assembles the viewer's static site: the files of web/ plus the browser
# builds of its pinned npm libraries, under vendor/.
#
#   scripts/build-site.sh [OUTPUT_DIR]     (default: build/site)
#
# npm ci runs only when web/node_modules is missing or web/package-lock.json
# changed since the last install; nothing else is downloaded. Running it
# again gives the same tree.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
web="$repo/web"
out=${1:-"$repo/build/site"}

case "$out" in
  "" | "/" | "$repo" | "$repo/" | "$web" | "$web/")
    echo "build-site: refusing to write the site to '$out'" >&2
    exit 2 ;;
esac

install_packages() {
  local stamp="$web/node_modules/.defview-lock.sha256"
  local want
  want=$(sha256sum "$web/package-lock.json" | cut -d' ' -f1)
  if [[ -f "$stamp" && "$(cat "$stamp")" == "$want" ]]; then
    return
  fi
  if ! command -v npm >/dev/null; then
    echo "build-site: npm is needed to install the viewer's libraries (apt-get install -y npm)" >&2
    exit 1
  fi
  # The libraries are plain files: no package may run a script when installed.
  if grep -q '"hasInstallScript": true' "$web/package-lock.json"; then
    echo "build-site: web/package-lock.json records a package with an install script; refusing to install it" >&2
    exit 1
  fi
  (cd "$web" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)
  echo "$want" >"$stamp"
}

# Pages and modules of the viewer itself, then the libraries it imports.
assemble() {
  local dest=$1 modules="$web/node_modules"
  mkdir -p "$dest/vendor"
  cp "$web"/index.html "$web"/favicon.svg "$web"/*.js "$web"/*.css "$dest/"
  cp "$modules/mustache/mustache.mjs" "$dest/vendor/mustache.mjs"
  cp "$modules/mustache/LICENSE" "$dest/vendor/mustache.LICENSE"
  cp "$modules/marked/lib/marked.esm.js" "$dest/vendor/marked.esm.js"
  cp "$modules/marked/LICENSE" "$dest/vendor/marked.LICENSE"
  cp "$modules/minisearch/dist/es/index.js" "$dest/vendor/minisearch.js"
  cp "$modules/minisearch/LICENSE.txt" "$dest/vendor/minisearch.LICENSE"
  # dagre's module build carries graphlib inside it.
  cp "$modules/@dagrejs/dagre/dist/dagre.esm.js" "$dest/vendor/dagre.esm.js"
  cp "$modules/@dagrejs/dagre/LICENSE" "$dest/vendor/dagre.LICENSE"
  cp "$modules/@dagrejs/graphlib/LICENSE" "$dest/vendor/graphlib.LICENSE"
}

install_packages

# Build beside the target and swap it in, so a running server never sees a
# half-written site and files removed from web/ disappear from the site.
mkdir -p "$(dirname "$out")"
staging=$(mktemp -d "$(dirname "$out")/.site-staging.XXXXXX")
trap 'rm -rf "$staging"' EXIT
assemble "$staging"
chmod 755 "$staging"
rm -rf "$out"
mv "$staging" "$out"
trap - EXIT
echo "build-site: site ready in $out"
