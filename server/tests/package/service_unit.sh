#!/usr/bin/env bash
# The service template as an install writes it: it names the installed binary and site,
# systemd-analyze verify accepts it and the socket template beside it, and its exposure score is
# at most 2.0. Skipped (77) where systemd-analyze is missing.
#
#   service_unit.sh BUILD_DIR
set -euo pipefail
build=$1
max_exposure=2.0

command -v systemd-analyze >/dev/null || { echo "SKIP: systemd-analyze is missing" >&2; exit 77; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# A relative prefix, which the unit must still name as an absolute path.
prefix=$scratch/usr
(cd "$scratch" && cmake --install "$build" --prefix usr) >"$scratch/install.log" ||
  { cat "$scratch/install.log" >&2; exit 1; }

unit=$prefix/lib/systemd/system/defview@.service
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

grep -qxF "ExecStart=$prefix/bin/defview -p \${DEFVIEW_PORT} -static $prefix/share/defview/site -docs %f/docs" "$unit" ||
  fail "ExecStart does not name the installed binary and site:"$'\n'"$(grep '^ExecStart=' "$unit")"

# An instance file, so that the specifiers are expanded as for defview@srv-defs. verify also
# runs man for the Documentation= page, which it finds in the installed tree.
instance=$scratch/defview@srv-defs.service
cp "$unit" "$instance"
socket=$prefix/lib/systemd/system/defview@.socket
[ -f "$socket" ] || fail "the install has no $socket"
cp "$socket" "$scratch/defview@srv-defs.socket"
report=$(MANPATH=$prefix/share/man systemd-analyze verify "$instance" "$scratch/defview@srv-defs.socket" 2>&1) ||
  fail "systemd-analyze verify failed:"$'\n'"$report"
# verify also loads the system's own units; only what it says about this one counts.
if grep -q defview <<<"$report"; then
  fail "systemd-analyze verify reports:"$'\n'"$report"
fi

security=$(systemd-analyze security --offline=true "$instance" 2>&1) || true
score=$(sed -n 's/.*Overall exposure level for defview@srv-defs.service: \([0-9.]*\).*/\1/p' <<<"$security")
if [ -z "$score" ]; then
  fail "no exposure level in systemd-analyze security's report:"$'\n'"$security"
else
  echo "exposure level: $score (at most $max_exposure)"
  awk -v s="$score" -v m="$max_exposure" 'BEGIN { exit !(s <= m) }' ||
    fail "exposure level $score is above $max_exposure:"$'\n'"$(grep '✗' <<<"$security")"
fi

exit $failed
