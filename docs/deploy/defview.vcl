vcl 4.1;
# Varnish in front of the HAProxy of haproxy.cfg (docs/deploy.md). Nothing else is needed:
# defview marks every answer it reads from disk "Cache-Control: no-cache", and Varnish's
# built-in rules serve no such answer from a stored copy (they mark it hit-for-miss), so every
# request for a file or the catalogue reaches defview and sees every change finished before it
# was sent. Varnish still answers its clients' conditional requests (304, by Last-Modified or the
# catalogue's ETag) and single ranges (206) from that fresh answer. The greeting and the
# redirects of the slash rule, fixed texts without Cache-Control, are kept for the default two
# minutes.

backend balancer {
    .host = "127.0.0.1";
    .port = "8080";
}

# Varnish serves one range but answers a list of ranges with 416 (Content-Range: bytes */SIZE),
# and passing such a request does not help: Varnish checks a backend's 206 against the request's
# Range, cannot read a list there and fails the fetch (503). So it is piped: its bytes go to the
# balancer and defview's 206 (multipart/byteranges), 200 or 416 comes back untouched, fresh as
# every other answer. The built-in vcl_pipe asks for the close, so the client's connection ends
# after that answer and its next request comes through Varnish again.
sub vcl_recv {
    if (req.http.Range ~ ",") {
        return (pipe);
    }
}
