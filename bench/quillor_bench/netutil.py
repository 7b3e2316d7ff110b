"""Loopback ports and the kernel's table of TCP sockets (/proc/net/tcp)."""
import socket
import time
from collections import namedtuple

LOOPBACK = "127.0.0.1"
ESTABLISHED, TIME_WAIT, LISTEN = 0x01, 0x06, 0x0A

TcpSocket = namedtuple("TcpSocket", "local_port remote_port state inode")


def free_port():
    with socket.socket() as s:
        s.bind((LOOPBACK, 0))
        return s.getsockname()[1]


def free_ports(count):
    """Distinct free ports: all are held open together so none is handed out twice."""
    holders = []
    try:
        for _ in range(count):
            s = socket.socket()
            s.bind((LOOPBACK, 0))
            holders.append(s)
        return [s.getsockname()[1] for s in holders]
    finally:
        for s in holders:
            s.close()


def tcp_sockets():
    found = []
    with open("/proc/net/tcp") as f:
        next(f)
        for line in f:
            parts = line.split()
            local, remote, state, inode = parts[1], parts[2], parts[3], parts[9]
            found.append(TcpSocket(int(local.split(":")[1], 16), int(remote.split(":")[1], 16),
                                   int(state, 16), int(inode)))
    return found


def is_listening(port):
    return any(s.local_port == port and s.state == LISTEN for s in tcp_sockets())


def wait_listening(port, timeout, what, alive=lambda: True):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if is_listening(port):
            return
        if not alive():
            raise RuntimeError(f"{what} ended before it listened on port {port}")
        time.sleep(0.05)
    raise RuntimeError(f"{what} did not listen on port {port} within {timeout} s")


def live_connections(port):
    """Sockets on either end of a connection to or from port, not counting TIME_WAIT."""
    return sum(1 for s in tcp_sockets()
               if s.state not in (LISTEN, TIME_WAIT) and port in (s.local_port, s.remote_port))


def established_at(port):
    """Connections that a server on port has accepted and still holds."""
    return sum(1 for s in tcp_sockets() if s.local_port == port and s.state == ESTABLISHED)


def _ephemeral_range():
    with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
        low, high = map(int, f.read().split())
    return low, high


def wait_for_free_ports(needed, timeout):
    """Waits until TIME_WAIT leaves at least `needed` ephemeral ports free; gives how many are.

    A proxied connection on loopback can leave three ports in TIME_WAIT for 60 s (the client's,
    the forwarder's towards the proxy, and the proxy's own towards the server), so back-to-back
    bursts run out of ports at the proxy before any forwarder runs out of anything.
    """
    low, high = _ephemeral_range()
    deadline = time.monotonic() + timeout
    while True:
        waiting = sum(1 for s in tcp_sockets() if s.state == TIME_WAIT and low <= s.local_port <= high)
        free = high - low + 1 - waiting
        if free >= needed or time.monotonic() >= deadline:
            return free
        time.sleep(0.5)


def settle(ports, timeout):
    """Waits until no connection involves the ports; gives the number still left."""
    deadline = time.monotonic() + timeout
    while True:
        left = sum(live_connections(p) for p in ports)
        if left == 0 or time.monotonic() >= deadline:
            return left
        time.sleep(0.1)
