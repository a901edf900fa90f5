#!/usr/bin/env bash
# The package's control fields, and lintian on it: no error; warnings are shown, not failed.
#
#   lint_package.sh PACKAGE_FILE VERSION
set -euo pipefail
deb=$1 version=$2
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = defview ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
[ "$(field Section)" = web ] || fail "Section is '$(field Section)'"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture is '$(field Architecture)'"
# Computed from the binary's libraries: the C library at least, with a version.
grep -Eq '(^|, )libc6 \(>= [0-9.]+\)' <<<"$(field Depends)" || fail "Depends lacks libc6: '$(field Depends)'"

# The changelog and the manual page name the version they come with.
packaged() { dpkg-deb --fsys-tarfile "$deb" | tar -xO "./$1" | zcat; }
changelog=$(packaged usr/share/doc/defview/changelog.gz)
grep -qF "defview ($version) " <<<"${changelog%%$'\n'*}" || fail "the changelog's latest entry is not $version"
page=$(packaged usr/share/man/man1/defview.1.gz)
grep -m 1 '^\.TH ' <<<"$page" | grep -qF "\"defview $version\"" ||
  fail "the manual page's title line does not name defview $version"

command -v lintian >/dev/null || { echo "lintian is missing: scripts/install-deps.sh package" >&2; exit 1; }
# lintian warns when it runs as root; that line is no finding.
report=$(lintian --tag-display-limit 0 "$deb" 2>&1 | grep -v 'running with root privileges') || true
[ -z "$report" ] || echo "$report"
if grep -q '^E: ' <<<"$report"; then
  fail "lintian reports errors"
fi

exit $failed
