#!/usr/bin/env bash
# The manual page: it lints clean, and its OPTIONS section documents every option of the usage
# text, with its default, and no option the program does not have.
#
#   man_page.sh MAN_PAGE DEFVIEW_BINARY
set -euo pipefail
page=$1 binary=$2
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

command -v mandoc >/dev/null || { echo "mandoc is missing: scripts/install-deps.sh package" >&2; exit 1; }

lint=$(mandoc -Tlint -W style "$page" 2>&1) || true
[ -z "$lint" ] || fail "mandoc -Tlint reports:"$'\n'"$lint"
if command -v groff >/dev/null; then
  lint=$(groff -man -ww -z "$page" 2>&1) || true
  [ -z "$lint" ] || fail "groff -ww reports:"$'\n'"$lint"
fi

usage=$("$binary" -h 2>&1 >/dev/null) || { echo "$binary -h did not exit with 0" >&2; exit 1; }

# The OPTIONS section as plain text; each option's paragraph starts at the section's indent.
options=$(mandoc -Tascii "$page" | sed 's/.\x08//g' | awk '/^OPTIONS$/ {on = 1; next} /^[A-Z]/ {on = 0} on')
paragraph() {
  awk -v name="$1" '
    /^       -/ { on = ($0 ~ "^       -" name "( |,|$)") }
    on' <<<"$options"
}

# Usage lines: "  -NAME[ string]", then "    \tTEXT[ (default "VALUE")]".
names=()
while IFS= read -r line; do
  if [[ $line =~ ^\ \ -([A-Za-z]+) ]]; then
    names+=("${BASH_REMATCH[1]}")
    name=${BASH_REMATCH[1]}
  elif [[ $line =~ \(default\ \"([^\"]*)\"\)$ ]]; then
    default=${BASH_REMATCH[1]}
    grep -qF "Default: $default" <<<"$(paragraph "$name")" ||
      fail "-$name: the manual page does not give its default \"$default\""
  fi
done <<<"$usage"
[ ${#names[@]} -ge 1 ] || fail "no option found in the usage text:"$'\n'"$usage"

for name in "${names[@]}"; do
  text=$(paragraph "$name")
  if [ -z "$text" ]; then
    fail "-$name is in the usage text but has no entry under OPTIONS"
  elif ! grep -q "Default:" <<<"$text"; then
    fail "-$name: its entry under OPTIONS does not say its default"
  fi
done

# Help is no option of the usage text; everything else under OPTIONS must be one.
while IFS= read -r name; do
  [ "$name" = h ] && continue
  printf '%s\n' "${names[@]}" | grep -qx -- "$name" ||
    fail "-$name has an entry under OPTIONS but is not in the usage text"
done < <(sed -n 's/^       -\([A-Za-z]*\).*/\1/p' <<<"$options")

exit $failed
