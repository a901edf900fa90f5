vcl 4.1;
# Varnish in front of the HAProxy of haproxy.cfg (docs/deploy.md). Nothing else is needed:
# defview marks every answer it reads from disk "Cache-Control: no-cache", and Varnish's
# built-in rules serve no such answer from a stored copy (they mark it hit-for-miss), so every
# request for a file or the catalogue reaches defview and sees every change finished before it
# was sent. Varnish still answers its clients' conditional requests (304, by Last-Modified or the
# catalogue's ETag) and ranges (206) from that fresh answer. The greeting and the redirects of
# the slash rule, fixed texts without Cache-Control, are kept for the default two minutes.

backend balancer {
    .host = "127.0.0.1";
    .port = "8080";
}
