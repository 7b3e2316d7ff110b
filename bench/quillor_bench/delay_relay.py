"""A relay that puts a SOCKS server a round trip away: each direction's bytes are held for a fixed
delay, and a new connection's first bytes wait one round trip more, as a TCP handshake would make
them. It also counts the connections it relays.

Usage: delay_relay.py LISTEN_PORT UPSTREAM_PORT DELAY_MS COUNT_FILE
"""
import asyncio
import sys
import time

LOOPBACK = "127.0.0.1"


async def pump(reader, writer, delay, not_before):
    """Copies reader to writer, each chunk at its arrival plus delay, and no chunk before not_before."""
    queue = asyncio.Queue()

    async def send():
        while True:
            due, data = await queue.get()
            wait = due - time.monotonic()
            if wait > 0:
                await asyncio.sleep(wait)
            if data is None:
                try:
                    writer.write_eof()
                except OSError:
                    pass
                return
            writer.write(data)
            await writer.drain()

    sender = asyncio.create_task(send())
    try:
        while True:
            data = await reader.read(65536)
            due = max(time.monotonic(), not_before) + delay
            await queue.put((due, data or None))
            if not data:
                break
        await sender
    except (ConnectionError, OSError):
        sender.cancel()


async def serve(client_reader, client_writer, upstream_port, delay, counter):
    accepted = time.monotonic()
    counter.append(time.time())
    try:
        upstream_reader, upstream_writer = await asyncio.open_connection(LOOPBACK, upstream_port)
    except OSError:
        client_writer.close()
        return
    # Over a real network the client could send nothing before its handshake's round trip.
    handshake_done = accepted + 2 * delay
    await asyncio.gather(pump(client_reader, upstream_writer, delay, handshake_done),
                         pump(upstream_reader, client_writer, delay, 0.0),
                         return_exceptions=True)
    for writer in (client_writer, upstream_writer):
        writer.close()


async def main(listen_port, upstream_port, delay_ms, count_file):
    delay = delay_ms / 1000.0
    counter = []

    async def record():
        # The accept times, one per line, for whoever counts connections per minute.
        written = 0
        while True:
            await asyncio.sleep(1)
            if len(counter) > written:
                with open(count_file, "a") as f:
                    f.writelines(f"{t:.3f}\n" for t in counter[written:])
                written = len(counter)

    server = await asyncio.start_server(
        lambda r, w: serve(r, w, upstream_port, delay, counter), LOOPBACK, listen_port, backlog=1024)
    asyncio.create_task(record())
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    asyncio.run(main(int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3]), sys.argv[4]))
