# Writes the peers' configuration files. Sourced by run.sh; every function takes the scratch
# folder, the fixture root and the port, and prints the path of the file it wrote.
# All three: 2 workers, sendfile where the peer has it, no access log, keep-alive on with limits
# high enough that no benchmark run hits them, directory listing on under /data/, index.html as
# the page of a directory (nginx and h2o have it by default).

nginxConfig() {
    local scratch=$1 root=$2 port=$3 file=$1/nginx.conf
    mkdir -p "$scratch/nginx-temp"
    cat >"$file" <<CONF
worker_processes 2;
worker_rlimit_nofile 20000;
daemon off;
pid $scratch/nginx.pid;
error_log $scratch/nginx-error.log warn;
user root;
events { worker_connections 16384; }
http {
    include /etc/nginx/mime.types;
    default_type application/octet-stream;
    access_log off;
    log_not_found off;
    sendfile on;
    tcp_nopush on;
    keepalive_timeout 300s;
    keepalive_requests 100000000;
    client_body_temp_path $scratch/nginx-temp/body;
    proxy_temp_path $scratch/nginx-temp/proxy;
    fastcgi_temp_path $scratch/nginx-temp/fastcgi;
    uwsgi_temp_path $scratch/nginx-temp/uwsgi;
    scgi_temp_path $scratch/nginx-temp/scgi;
    server {
        listen 127.0.0.1:$port;
        root $root/static;
        location /data/ { alias $root/data/; autoindex on; }
    }
}
CONF
    echo "$file"
}

lighttpdConfig() {
    local scratch=$1 root=$2 port=$3 file=$1/lighttpd.conf
    cat >"$file" <<CONF
server.document-root = "$root/static"
server.bind = "127.0.0.1"
server.port = $port
server.max-worker = 2
server.pid-file = "$scratch/lighttpd.pid"
server.errorlog = "$scratch/lighttpd-error.log"
server.network-backend = "sendfile"
server.max-fds = 20000
server.max-connections = 16384
server.max-keep-alive-requests = 65535
server.max-keep-alive-idle = 300
server.modules = ( "mod_alias", "mod_indexfile", "mod_dirlisting" )
index-file.names = ( "index.html" )
alias.url = ( "/data/" => "$root/data/" )
\$HTTP["url"] =^ "/data/" { dir-listing.activate = "enable" }
mimetype.assign = (
    ".html" => "text/html; charset=utf-8",
    ".js" => "text/javascript; charset=utf-8",
    ".json" => "application/json",
    ".txt" => "text/plain; charset=utf-8",
    "" => "application/octet-stream"
)
CONF
    echo "$file"
}

# h2o runs its workers as threads of one process; it has no sendfile switch.
h2oConfig() {
    local scratch=$1 root=$2 port=$3 file=$1/h2o.conf
    cat >"$file" <<CONF
num-threads: 2
user: root
pid-file: $scratch/h2o.pid
error-log: $scratch/h2o-error.log
max-connections: 16384
http1-request-timeout: 300
listen:
  host: 127.0.0.1
  port: $port
hosts:
  default:
    paths:
      /:
        file.dir: $root/static
      /data:
        file.dir: $root/data
        file.dirlisting: ON
CONF
    echo "$file"
}
