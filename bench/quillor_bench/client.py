"""The load the bench puts on a subject: transfers, set-up latency and bursts of connections.

A Target says how a client reaches the local server: through a forwarder's local port, through
the SOCKS5 server with the client speaking SOCKS5 itself, or straight to the server.
"""
import asyncio
import hashlib
import os
import select
import socket
import struct
import threading
import time
from dataclasses import dataclass

from .netutil import LOOPBACK

BLOCK = 256 * 1024
IO_TIMEOUT_S = 30


@dataclass(frozen=True)
class Target:
    kind: str  # "forward", "socks" or "direct"
    port: int  # the port the client connects to
    server_port: int  # the local server's port, named in the SOCKS5 request


class FigureFailed(RuntimeError):
    """The figure's transfer broke, or its bytes came back different."""


def _socks_request(server_port):
    return struct.pack("!BBBB4sH", 5, 1, 0, 1, socket.inet_aton(LOOPBACK), server_port)


def _recv_exact(sock, n):
    data = b""
    while len(data) < n:
        part = sock.recv(n - len(data))
        if not part:
            raise FigureFailed("connection ended early")
        data += part
    return data


def open_blocking(target, timeout=IO_TIMEOUT_S):
    sock = socket.create_connection((LOOPBACK, target.port), timeout=timeout)
    try:
        if target.kind == "socks":
            # Each reply is awaited before the next request: some servers take one recv per message.
            sock.sendall(b"\x05\x01\x00")
            if _recv_exact(sock, 2) != b"\x05\x00":
                raise FigureFailed("SOCKS5 server refused the method")
            sock.sendall(_socks_request(target.server_port))
            reply = _recv_exact(sock, 10)
            if reply[1] != 0:
                raise FigureFailed(f"SOCKS5 CONNECT refused ({reply[1]})")
    except BaseException:
        sock.close()
        raise
    return sock


async def open_async(target):
    reader, writer = await asyncio.open_connection(LOOPBACK, target.port, limit=65536)
    if target.kind == "socks":
        writer.write(b"\x05\x01\x00")
        if await reader.readexactly(2) != b"\x05\x00":
            raise FigureFailed("SOCKS5 server refused the method")
        writer.write(_socks_request(target.server_port))
        reply = await reader.readexactly(10)
        if reply[1] != 0:
            raise FigureFailed(f"SOCKS5 CONNECT refused ({reply[1]})")
    return reader, writer


def _frame(payload):
    return len(payload).to_bytes(4, "big") + payload


END_OF_FRAMES = b"\0\0\0\0"


def _send_frames(sock, seconds):
    """Sends framed random bytes for seconds, then the empty end frame; gives the payload sent."""
    frame = _frame(os.urandom(BLOCK))
    deadline = time.monotonic() + seconds
    sent = 0
    while time.monotonic() < deadline:
        sock.sendall(frame)
        sent += BLOCK
    sock.sendall(END_OF_FRAMES)
    return sent


def upload(target, seconds):
    """One connection into the sink; the rate counts only bytes the sink confirms."""
    with open_blocking(target) as sock:
        sock.sendall(b"s")
        start = time.monotonic()
        sent = _send_frames(sock, seconds)
        confirmed = int.from_bytes(_recv_exact(sock, 8), "big")
        elapsed = time.monotonic() - start
    if confirmed != sent:
        raise FigureFailed(f"sink received {confirmed} of {sent} bytes")
    return {"bytes": confirmed, "seconds": elapsed}


def download(target, seconds):
    """One connection from the source, timed from its first byte to its end."""
    buf = bytearray(BLOCK)
    with open_blocking(target) as sock:
        sock.sendall(b"d" + int(seconds * 1000).to_bytes(4, "big"))
        received = sock.recv_into(buf)
        if received == 0:
            raise FigureFailed("source sent nothing")
        start = time.monotonic()
        # The source stops by itself; the bound only guards against a stalled forwarder.
        limit = start + seconds + IO_TIMEOUT_S
        while time.monotonic() < limit:
            n = sock.recv_into(buf)
            if n == 0:
                break
            received += n
        else:
            raise FigureFailed("transfer did not end")
        elapsed = time.monotonic() - start
    return {"bytes": received, "seconds": elapsed}


def parallel_upload(target, seconds, count):
    """count connections into the sink at once, started together."""
    barrier = threading.Barrier(count + 1, timeout=IO_TIMEOUT_S)
    results, errors = [None] * count, []

    def one(index):
        try:
            with open_blocking(target) as sock:
                sock.sendall(b"s")
                barrier.wait()
                start = time.monotonic()
                sent = _send_frames(sock, seconds)
                confirmed = int.from_bytes(_recv_exact(sock, 8), "big")
                if confirmed != sent:
                    raise FigureFailed(f"sink received {confirmed} of {sent} bytes")
                results[index] = (start, time.monotonic(), confirmed)
        except Exception as error:
            errors.append(error)
            barrier.abort()

    workers = [threading.Thread(target=one, args=(i,), daemon=True) for i in range(count)]
    for w in workers:
        w.start()
    try:
        barrier.wait()
    except threading.BrokenBarrierError:
        pass
    for w in workers:
        w.join(seconds + 2 * IO_TIMEOUT_S)
    if errors or any(r is None for r in results):
        raise FigureFailed(f"{len(errors)} of {count} connections failed: {errors[:1]}")
    start = min(r[0] for r in results)
    end = max(r[1] for r in results)
    return {"bytes": sum(r[2] for r in results), "seconds": end - start}


def _pattern():
    """Slices of random bytes at shifting offsets: a lost, doubled or reordered block shows."""
    base = memoryview(os.urandom(4 * 1024 * 1024 + 65536))
    index = 0
    while True:
        offset = (index * 40503 * 16) % (4 * 1024 * 1024)
        yield base[offset:offset + 65536]
        index += 1


def duplex(target, seconds):
    """Writes and reads at once through the echo server; both directions are checksummed.

    The client does not half-close: it reads until every byte it sent has come back.
    """
    sent_hash, got_hash = hashlib.sha1(), hashlib.sha1()
    sent = [0]
    writing = threading.Event()
    writing.set()
    errors = []
    with open_blocking(target) as sock:
        sock.sendall(b"e")
        if _recv_exact(sock, 1) != b"e":
            raise FigureFailed("echo server did not answer")

        def writer():
            try:
                deadline = time.monotonic() + seconds
                chunks = _pattern()
                while time.monotonic() < deadline:
                    chunk = next(chunks)
                    sock.sendall(chunk)
                    sent_hash.update(chunk)
                    sent[0] += len(chunk)
            except OSError as error:
                errors.append(error)
            finally:
                writing.clear()

        start = time.monotonic()
        thread = threading.Thread(target=writer, daemon=True)
        thread.start()
        buf = bytearray(BLOCK)
        view = memoryview(buf)
        received = 0
        limit = start + seconds + IO_TIMEOUT_S
        while time.monotonic() < limit and (writing.is_set() or received < sent[0]):
            # The writer may stop while everything sent so far has come back: look again soon.
            if not select.select([sock], [], [], 0.2)[0]:
                continue
            n = sock.recv_into(buf)
            if n == 0:
                break
            got_hash.update(view[:n])
            received += n
        elapsed = time.monotonic() - start
        thread.join(IO_TIMEOUT_S)
    if errors:
        raise FigureFailed(f"writing failed: {errors[0]}")
    if received != sent[0] or got_hash.digest() != sent_hash.digest():
        raise FigureFailed(f"checksums differ: sent {sent[0]} bytes, got back {received}")
    return {"bytes": received, "seconds": elapsed, "checksum": sent_hash.hexdigest()}


def latency(target, count):
    """count sequential connections: connect, one byte out, its echo back, close."""
    times, failures = [], 0
    for _ in range(count):
        start = time.perf_counter()
        try:
            with open_blocking(target, timeout=10) as sock:
                sock.sendall(b"1")
                if sock.recv(1) != b"1":
                    raise FigureFailed("no echo")
                times.append(time.perf_counter() - start)
                # The server ends first; waiting for its end keeps TIME_WAIT off the proxy's ports.
                sock.recv(1)
        except (OSError, FigureFailed):
            failures += 1
    return {"seconds": times, "failures": failures}


def burst(target, count, timeout, while_open=None, timing=None):
    """Opens count connections at once; each exchanges a message while all are still open.

    while_open, if given, runs once every connection has had its answer (or failed), before any
    closes; its result is returned beside the number of connections that succeeded. timing, if
    given, gets "answered_s": from the first connect until every connection had its answer.
    """
    return asyncio.run(_burst(target, count, timeout, while_open, timing))


async def _burst(target, count, timeout, while_open, timing):
    all_answered = asyncio.Event()
    release = asyncio.Event()
    outcome = {"ok": 0, "failed": 0}

    def finish(ok):
        outcome["ok" if ok else "failed"] += 1
        if outcome["ok"] + outcome["failed"] == count:
            all_answered.set()

    async def one(index):
        message = b"h" + index.to_bytes(4, "big") + b"quillor-bench"
        writer = None
        try:
            reader, writer = await open_async(target)
            writer.write(message)
            answer = await reader.readexactly(len(message))
            finish(answer == message)
        except (OSError, asyncio.IncompleteReadError, FigureFailed):
            finish(False)
            if writer is not None:
                writer.close()
            return
        try:
            await release.wait()
            # The server ends first (see servers.py); the client ends once it sees that.
            writer.write(b"x")
            await asyncio.wait_for(reader.read(), 10)
        except (OSError, asyncio.TimeoutError):
            pass
        finally:
            writer.close()

    started = time.monotonic()
    tasks = [asyncio.ensure_future(one(i)) for i in range(count)]
    try:
        await asyncio.wait_for(all_answered.wait(), timeout)
    except asyncio.TimeoutError:
        pass
    if timing is not None:
        timing["answered_s"] = time.monotonic() - started
    extra = None
    if while_open is not None:
        extra = await asyncio.get_running_loop().run_in_executor(None, while_open)
    release.set()
    await asyncio.wait(tasks, timeout=30)
    for task in tasks:
        task.cancel()
    await asyncio.gather(*tasks, return_exceptions=True)
    await asyncio.sleep(0.05)  # lets the transports run their close callbacks before the loop ends
    return outcome["ok"], extra


def busy(target, count, seconds, while_busy):
    """count connections downloading from the source at once for seconds, each read as fast as one
    client thread reads them all; while_busy runs once every one has had its first bytes, while all
    still flow. Gives how many ran to their end and while_busy's result."""
    return asyncio.run(_busy(target, count, seconds, while_busy))


async def _busy(target, count, seconds, while_busy):
    flowing = asyncio.Event()
    state = {"started": 0, "ended": 0}

    def started():
        state["started"] += 1
        if state["started"] == count:
            flowing.set()

    async def one():
        writer = None
        first = True
        try:
            reader, writer = await open_async(target)
            writer.write(b"d" + int(seconds * 1000).to_bytes(4, "big"))
            while True:
                data = await asyncio.wait_for(reader.read(65536), IO_TIMEOUT_S)
                if not data:
                    break
                if first:
                    first = False
                    started()
            state["ended"] += 1
        except (OSError, asyncio.IncompleteReadError, asyncio.TimeoutError, FigureFailed):
            pass
        finally:
            if first:
                started()  # failed before its first bytes: not waited for
            if writer is not None:
                writer.close()

    tasks = [asyncio.ensure_future(one()) for _ in range(count)]
    try:
        await asyncio.wait_for(flowing.wait(), IO_TIMEOUT_S)
    except asyncio.TimeoutError:
        pass
    extra = await asyncio.get_running_loop().run_in_executor(None, while_busy)
    await asyncio.wait(tasks, timeout=seconds + 2 * IO_TIMEOUT_S)
    for task in tasks:
        task.cancel()
    await asyncio.gather(*tasks, return_exceptions=True)
    await asyncio.sleep(0.05)
    return state["ended"], extra
