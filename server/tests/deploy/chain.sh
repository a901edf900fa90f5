#!/usr/bin/env bash
# Two defview instances over one folder, HAProxy in front of them with its health check on
# GET /api/, Varnish in front of HAProxy, all on loopback with free ports, configured from the
# examples in docs/deploy/. Through the whole chain: edits and a retitle show on the next request
# (a second edit within the same second too), a 304, a single range and a list of ranges pass
# through, the live viewer's polls see an edit, and once one instance is stopped and the health
# check has noticed, every request is answered by the other. Everything started is stopped at the end.
#
#   chain.sh DEFVIEW_BINARY SOURCE_DIR
set -euo pipefail
binary=$(realpath "$1") source=$(realpath "$2")
examples=$source/docs/deploy
wait_tries=100  # of 0.1 s, for every wait

find_tool() {  # Debian puts both daemons in /usr/sbin, which a user's PATH may lack
  command -v "$1" 2>/dev/null || { [ -x "/usr/sbin/$1" ] && echo "/usr/sbin/$1"; } || true
}
haproxy=$(find_tool haproxy) varnishd=$(find_tool varnishd)
if [ -z "$haproxy" ] || [ -z "$varnishd" ]; then
  bash "$source/scripts/install-deps.sh" deploy >&2 || true
  haproxy=$(find_tool haproxy) varnishd=$(find_tool varnishd)
fi
if [ -z "$haproxy" ] || [ -z "$varnishd" ]; then
  echo "SKIP: haproxy or varnishd is missing and could not be installed (scripts/install-deps.sh deploy, as root)"
  exit 77
fi

work=$(mktemp -d)
declare -A pids=()
stop() {  # stop NAME: ends the process started under that name, by its id
  local pid=${pids[$1]:-}
  [ -n "$pid" ] || return 0
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  unset "pids[$1]"
}
cleanup() {
  for name in "${!pids[@]}"; do stop "$name"; done
  rm -rf "$work"
}
trap cleanup EXIT
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }
show_logs() {
  for log in "$work"/*.log; do echo "--- $(basename "$log")" >&2; tail -n 20 "$log" >&2; done
}

# Sets port_NAME to a port that no socket uses right now and that this test has not taken yet,
# below the range the system hands out for outgoing connections (/proc/net/tcp names local ports
# as ":HHHH " in hex).
taken=" "
take_port() {
  local port
  for _ in $(seq 50); do
    port=$((10000 + RANDOM % 20000))
    [[ $taken == *" $port "* ]] && continue
    grep -q ":$(printf '%04X' "$port") " /proc/net/tcp /proc/net/tcp6 && continue
    taken+="$port "
    printf -v "port_$1" '%s' "$port"
    return
  done
  echo "no free port found" >&2
  exit 1
}
for name in a b balancer stats cache; do take_port "$name"; done

wait_for() {  # wait_for DESCRIPTION COMMAND...: until the command succeeds, bounded
  local what=$1
  shift
  for ((try = 0; try < wait_tries; try++)); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  fail "$what within $((wait_tries / 10)) s"
  show_logs
  exit 1
}

# The folder both instances serve.
site=$work/site
mkdir -p "$site/static" "$site/data" "$site/docs"
echo '<h1>viewer</h1>' >"$site/static/index.html"
echo '{"title":"Orders","v":0}' >"$site/data/orders.json"
head -c 4096 /dev/zero | tr '\0' 'x' >"$site/docs/big.txt"

for name in a b; do
  port_var=port_$name
  (cd "$site" && exec "$binary" -p "${!port_var}" -static static -docs docs) 2>"$work/defview-$name.log" &
  pids[defview_$name]=$!
done
for name in a b; do
  port_var=port_$name
  wait_for "defview $name answers" curl -sf --max-time 2 "http://127.0.0.1:${!port_var}/api/"
done

# The examples, with this test's ports and a short check interval.
sed -e "s/127.0.0.1:8081/127.0.0.1:$port_a/; s/127.0.0.1:8082/127.0.0.1:$port_b/" \
    -e "s/127.0.0.1:8080/127.0.0.1:$port_balancer/; s/127.0.0.1:8404/127.0.0.1:$port_stats/" \
    -e "s/inter 2s/inter 200ms/" "$examples/haproxy.cfg" >"$work/haproxy.cfg"
sed -e "s/\"8080\"/\"$port_balancer\"/" "$examples/defview.vcl" >"$work/defview.vcl"
for expected in "$work/haproxy.cfg:127.0.0.1:$port_a" "$work/haproxy.cfg:127.0.0.1:$port_b" \
                "$work/haproxy.cfg:127.0.0.1:$port_balancer" "$work/haproxy.cfg:inter 200ms" \
                "$work/defview.vcl:\"$port_balancer\""; do
  grep -qF "${expected#*:}" "${expected%%:*}" || { fail "the example no longer holds what ${expected%%:*} needs: ${expected#*:}"; exit 1; }
done

"$haproxy" -db -f "$work/haproxy.cfg" >"$work/haproxy.log" 2>&1 &
pids[haproxy]=$!
"$varnishd" -F -j none -n "$work/varnish" -a "127.0.0.1:$port_cache" -T none -s malloc,32m \
  -f "$work/defview.vcl" >"$work/varnish.log" 2>&1 &
pids[varnishd]=$!
server_state() {  # server_state NAME: UP, DOWN, ... of an instance on HAProxy's statistics page
  curl -sf --max-time 2 "http://127.0.0.1:$port_stats/;csv" | awk -F, -v name="$1" '$1 == "defview" && $2 == name { print $18 }'
}
both_up() { [ "$(server_state a)" = UP ] && [ "$(server_state b)" = UP ]; }
wait_for "HAProxy sees both instances up" both_up
wait_for "Varnish answers" curl -sf --max-time 2 "http://127.0.0.1:$port_cache/api/"
echo "chain: varnish :$port_cache -> haproxy :$port_balancer -> defview :$port_a, :$port_b"

# ---- requests through the whole chain ----

headers=$work/headers body=$work/body
ask() {  # ask PATH [CURL ARGS...]: the status on standard output, head and body in files
  local path=$1
  shift
  curl -sS --max-time 10 -D "$headers" -o "$body" -w '%{http_code}' "$@" "http://127.0.0.1:$port_cache$path"
}
header() { awk -v name="$1" 'index(tolower($0), tolower(name) ": ") == 1 { sub(/^[^:]*: /, ""); sub(/\r$/, ""); print }' "$headers"; }
expect() {  # expect WHAT WANTED GOT
  [ "$2" = "$3" ] || fail "$1: wanted '$2', got '$3'"
}
# Sets a file's modification time to a whole second, optionally some seconds back.
set_time() { touch -m -d "@$2" "$1"; }
now=$(date +%s)

document=$site/data/orders.json
set_time "$document" $((now - 10))
expect "first answer of the document" 200 "$(ask /data/orders.json)"
expect "its Cache-Control" no-cache "$(header Cache-Control)"
grep -q '"v":0' "$body" || fail "the first answer is not the document: $(cat "$body")"

# Edits show on the next request, a second one within the same second too.
for version in 1 2; do
  echo "{\"title\":\"Orders\",\"v\":$version}" >"$document"
  [ "$version" = 1 ] && edit_second=$(stat -c %Y "$document")
  set_time "$document" "$edit_second"
  expect "the document after edit $version" 200 "$(ask /data/orders.json)"
  grep -q "\"v\":$version" "$body" || fail "edit $version does not show: $(cat "$body")"
done

# A 304 and a single range pass through.
set_time "$document" $((now - 10))
ask /data/orders.json >/dev/null
last_modified=$(header Last-Modified)
expect "a conditional request of the unchanged document" 304 "$(ask /data/orders.json -H "If-Modified-Since: $last_modified")"
expect "a range" 206 "$(ask /docs/big.txt -H 'Range: bytes=10-19')"
expect "the range's Content-Range" "bytes 10-19/4096" "$(header Content-Range)"
expect "the range's body" xxxxxxxxxx "$(cat "$body")"
# A list of ranges, which Varnish would refuse with 416, goes to an instance, whose multipart
# answer comes back as it is.
expect "a list of ranges" 206 "$(ask /docs/big.txt -H 'Range: bytes=0-1,10-19')"
content_type=$(header Content-Type)
[[ $content_type == "multipart/byteranges; boundary="* ]] || fail "the list of ranges came back as '$content_type'"
[ "$(grep -c '^Content-Range: bytes \(0-1\|10-19\)/4096' "$body")" = 2 ] || fail "the parts of the ranges: $(cat "$body")"

# The catalogue: its tag, a 304 for it, and a retitle that shows, twice within one second.
expect "the catalogue" 200 "$(ask /api/view)"
tag=$(header ETag)
[ -n "$tag" ] || fail "the catalogue has no ETag through the chain"
expect "the catalogue with its tag" 304 "$(ask /api/view -H "If-None-Match: $tag")"
for title in Purchases Sales; do
  echo "{\"title\":\"$title\",\"v\":3}" >"$document"
  set_time "$document" $((now - 10))
  expect "the catalogue polled after the retitle to $title" 200 "$(ask /api/view -H "If-None-Match: $tag")"
  grep -q "\"describe\":\"$title\"" "$body" || fail "the retitle to $title does not show: $(cat "$body")"
  [ "$(header ETag)" != "$tag" ] || fail "the retitle to $title kept the tag $tag"
  tag=$(header ETag)
done

# The viewer's poll of a settled document: If-Modified-Since, 304 while unchanged, the edit once
# there is one.
ask /data/orders.json >/dev/null
last_modified=$(header Last-Modified)
expect "the viewer's poll of the unchanged document" 304 "$(ask /data/orders.json -H "If-Modified-Since: $last_modified")"
echo '{"title":"Sales","v":4}' >"$document"
expect "the viewer's poll after an edit" 200 "$(ask /data/orders.json -H "If-Modified-Since: $last_modified")"
grep -q '"v":4' "$body" || fail "the viewer's poll does not see the edit: $(cat "$body")"

# Both instances served; then one is stopped, and once the health check has noticed, every
# request is answered, by the other.
served_by=$(for _ in 1 2 3 4; do ask /api/view >/dev/null; header X-Served-By; done | sort -u | tr '\n' ' ')
expect "the instances that answered" "a b " "$served_by"
stop defview_a
is_down() { [ "$(server_state a)" = DOWN ]; }
wait_for "HAProxy notices that instance a is down" is_down
for request in $(seq 20); do
  status=$(ask /data/orders.json)
  expect "request $request after a stopped" "200 b" "$status $(header X-Served-By)"
done

[ "$failed" = 0 ] || show_logs
exit $failed
