#!/usr/bin/env bash
# The package unpacked into a scratch root (no change to the system) holds every file it should,
# and its binary, started in its demo folder with its site, answers the catalogue, the viewer's
# page, a document, a template and a docs page. Loopback only; the server is stopped at the end.
#
#   run_package.sh PACKAGE_FILE
set -euo pipefail
deb=$1
startup_tries=100  # of 0.1 s, until the server listens

scratch=$(mktemp -d)
pid=
stop() {
  if [ -n "$pid" ]; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap stop EXIT
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

root=$scratch/root
dpkg-deb -x "$deb" "$root"
share=$root/usr/share/defview
for file in usr/bin/defview usr/share/defview/site/index.html usr/share/defview/example/data \
            usr/share/defview/example/template/quorvex_view.must usr/share/defview/example/docs \
            usr/share/man/man1/defview.1.gz usr/lib/systemd/system/defview@.service usr/lib/systemd/system/defview@.socket \
            usr/share/doc/defview/copyright usr/share/doc/defview/README.md usr/share/doc/defview/changelog.gz; do
  [ -e "$root/$file" ] || fail "the package lacks /$file"
done
[ -x "$root/usr/bin/defview" ] || { fail "/usr/bin/defview is not executable"; exit 1; }
# The unit in the package names the files where the package puts them.
grep -q '^ExecStart=/usr/bin/defview .*-static /usr/share/defview/site ' "$root/usr/lib/systemd/system/defview@.service" ||
  fail "the packaged unit does not name /usr/bin/defview and /usr/share/defview/site"

# An empty port lets the system pick a free one; it is read back from the listening socket.
(cd "$share/example" && exec "$root/usr/bin/defview" -p= -static "$share/site" -docs docs) 2>"$scratch/log" &
pid=$!
listening_port() {
  local link inode sockets=" "
  for link in /proc/"$pid"/fd/*; do
    link=$(readlink "$link" 2>/dev/null) || continue
    [[ $link =~ ^socket:\[([0-9]+)\]$ ]] && sockets+="${BASH_REMATCH[1]} "
  done
  # Columns: slot, local address:port (hex), remote, state (0A = listening), ..., inode (10th).
  local hex
  hex=$(awk -v sockets="$sockets" '$4 == "0A" && index(sockets, " " $10 " ") { sub(/.*:/, "", $2); print $2; exit }' \
        /proc/"$pid"/net/tcp /proc/"$pid"/net/tcp6 2>/dev/null) || true
  [ -z "$hex" ] || echo $((16#$hex))
}
port=
for ((try = 0; try < startup_tries; try++)); do
  kill -0 "$pid" 2>/dev/null || break
  port=$(listening_port)
  [ -n "$port" ] && break
  sleep 0.1
done
if [ -z "$port" ]; then
  echo "FAIL: the packaged server did not listen; its log:" >&2
  cat "$scratch/log" >&2
  exit 1
fi

echo "the packaged server listens on port $port"

fetch() {  # fetch PATH OUTPUT: the status code on standard output
  curl -sS --max-time 10 -o "$2" -w '%{http_code}' "http://127.0.0.1:$port$1"
}

[ "$(fetch /api/view "$scratch/catalogue")" = 200 ] || fail "/api/view did not answer 200"
for document in "$share"/example/data/*.json; do
  name=$(basename "$document")
  grep -qF "\"fileName\":\"$name\"" "$scratch/catalogue" || fail "the catalogue lacks $name: $(cat "$scratch/catalogue")"
done
for pair in "/:site/index.html" "/app.js:site/app.js" "/data/model_order.json:example/data/model_order.json" \
            "/template/quorvex_view.must:example/template/quorvex_view.must" "/docs/guide.md:example/docs/guide.md"; do
  path=${pair%%:*} file=$share/${pair#*:}
  status=$(fetch "$path" "$scratch/body")
  if [ "$status" != 200 ]; then
    fail "$path answered $status"
  elif ! cmp -s "$scratch/body" "$file"; then
    fail "$path did not answer the packaged ${pair#*:}"
  fi
done

kill -0 "$pid" 2>/dev/null || fail "the server ended while it was being asked"
[ $failed = 0 ] || { echo "--- server log ---" >&2; cat "$scratch/log" >&2; }
exit $failed
