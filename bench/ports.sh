# Loopback ports for the benchmark scripts. Sourced by the scripts that start servers.

# A port nothing listens on right now.
freePort() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# Waits, at most 5 s, until something accepts connections on the port.
waitForPort() {
    local port=$1 tries=0
    until python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), timeout=1)" 2>/dev/null; do
        ((++tries > 50)) && { echo "nothing listens on port $port" >&2; return 1; }
        sleep 0.1
    done
}
