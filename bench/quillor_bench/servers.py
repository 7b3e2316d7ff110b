#!/usr/bin/env python3
"""The local server every subject reaches: echo, sink or source, chosen by the client's first byte.

  b"e"            echo: sends back that byte and everything after it, until the client's end;
  b"1"            sends back that byte, then ends the connection;
  b"h" + 17 bytes sends back all 18 bytes, then ends the connection after the client's next byte;
  b"a" + 17 bytes as b"h", with the 4 bytes of the IPv4 address the connection came from after
                  them: which SOCKS server relayed it, where each connects from an address of its own;
  b"s"            sink: reads frames (4-byte big-endian length, then that many bytes) up to an
                  empty frame, then answers the byte count (8 bytes, big-endian);
  b"d" + 4 bytes  source: sends for that many milliseconds (big-endian), then ends its side;
  b"q"            quiet: never sends, and holds the connection however long until the client's end.

One listening port serves all modes, so each forwarder needs a single mapping. The sink's end is
in-band, not the client's half-close: a forwarder may end both sides when one side ends.
In the short modes the server ends first, so the sockets that wait out TIME_WAIT are the ones on
fixed listening ports, not the proxy's outgoing ones, whose ports thousands of connections in a
row would otherwise use up.
Usage: servers.py PORT
"""
import os
import socket
import sys
import threading
import time

BLOCK = 256 * 1024
# Holding thousands of connections at once: each thread needs only a small stack.
threading.stack_size(256 * 1024)
# A client that stops reading is not waited for forever.
IDLE_LIMIT_S = 120


def recv_exact(conn, n):
    data = b""
    while len(data) < n:
        part = conn.recv(n - len(data))
        if not part:
            raise ConnectionError("peer ended early")
        data += part
    return data


def echo(conn):
    conn.sendall(b"e")
    buf = bytearray(BLOCK)
    view = memoryview(buf)
    while True:
        n = conn.recv_into(buf)
        if n == 0:
            return
        conn.sendall(view[:n])


def sink(conn):
    buf = bytearray(BLOCK)
    view = memoryview(buf)
    total = 0
    while True:
        length = int.from_bytes(recv_exact(conn, 4), "big")
        if length == 0:
            break
        while length > 0:
            n = conn.recv_into(view[:min(length, BLOCK)])
            if n == 0:
                raise ConnectionError("peer ended inside a frame")
            length -= n
            total += n
    conn.sendall(total.to_bytes(8, "big"))


def source(conn, payload):
    duration = int.from_bytes(recv_exact(conn, 4), "big") / 1000.0
    deadline = time.monotonic() + duration
    conn.setblocking(True)
    while time.monotonic() < deadline:
        conn.sendall(payload)
    conn.shutdown(socket.SHUT_WR)
    conn.settimeout(30)
    while conn.recv(BLOCK):
        pass


def serve(conn, payload):
    try:
        conn.settimeout(IDLE_LIMIT_S)
        mode = conn.recv(1)
        if mode == b"e":
            echo(conn)
        elif mode == b"1":
            conn.sendall(mode)
        elif mode == b"h":
            conn.sendall(mode + recv_exact(conn, 17))
            conn.recv(1)
        elif mode == b"a":
            conn.sendall(mode + recv_exact(conn, 17) + socket.inet_aton(conn.getpeername()[0]))
            conn.recv(1)
        elif mode == b"s":
            sink(conn)
        elif mode == b"d":
            source(conn, payload)
        elif mode == b"q":
            conn.settimeout(None)
            while conn.recv(BLOCK):
                pass
    except (OSError, ConnectionError):
        pass
    finally:
        conn.close()


def main(port):
    payload = os.urandom(BLOCK)
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(4096)
    while True:
        try:
            conn, _ = listener.accept()
        except OSError:
            time.sleep(0.01)  # out of descriptors for a moment: the client's burst will retry
            continue
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        threading.Thread(target=serve, args=(conn, payload), daemon=True).start()


if __name__ == "__main__":
    main(int(sys.argv[1]))
