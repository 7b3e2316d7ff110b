"""bench/run --idle-keepalive-minutes N: what connections that move nothing cost with "Find
connections whose other end is gone" on and off, two Quillors side by side in one run."""
import datetime
import os
import re
import subprocess
import time

from . import build, client, netutil, options, procstat, proxies, report, wine
from .subjects import Bed

CONNECTIONS = 500
# Past the relay's first quiet wait (keep-alive goes on) and the first probe at 60 s idle.
SETTLE_S = 70


def keepalive_timers(inodes):
    """Of the established sockets with these inodes, how many and how many with a keep-alive timer."""
    out = subprocess.run(["ss", "-tnoe", "state", "established"], capture_output=True, text=True,
                         timeout=60).stdout
    mine = [line for line in out.splitlines()
            if (m := re.search(r"\bino:(\d+)", line)) and int(m.group(1)) in inodes]
    return len(mine), sum(1 for line in mine if "timer:(keepalive" in line)


def _sockets(subject):
    return keepalive_timers(procstat.socket_inodes(subject.pids()))


def _cpu(subject):
    return (procstat.cpu_seconds(procstat.tree([subject.wine.quillor.pid])),
            procstat.cpu_seconds([subject.wine.server.pid]))


def run(settings, group, rundir, log):
    minutes = settings.idle_keepalive_minutes
    exe = build.build_quillor(group, options.REPO, settings.workdir, options.DEFAULT_BUFFER)
    display = wine.start_display(group)
    dante = proxies.start("dante", group, rundir)
    bed = Bed(group, rundir, display, dante, settings, prefix_root=os.path.join(settings.workdir, "wine"))
    held = []
    try:
        subjects = [bed.add_quillor(exe, options.DEFAULT_BUFFER, key=f"quillor-keepalive-{word}",
                                    label=f"Quillor, keep-alive {word}",
                                    extra_values=[("keep_alive", "REG_DWORD", value)])
                    for word, value in (("on", "1"), ("off", "0"))]
        for subject in subjects:
            for _ in range(CONNECTIONS):
                sock = client.open_blocking(subject.target)
                held.append(sock)
                sock.sendall(b"q")  # the server's quiet mode: it never sends
        log(f"{len(held)} connections open; waiting {SETTLE_S} s for keep-alive to start")
        time.sleep(SETTLE_S)
        reached = netutil.established_at(bed.server_port)
        if reached < len(held):
            raise RuntimeError(f"only {reached} of {len(held)} connections reached the server")
        settled = {s.key: _sockets(s) for s in subjects}
        before = {s.key: _cpu(s) for s in subjects}
        started = time.monotonic()
        for minute in range(minutes):
            time.sleep(max(0.0, started + 60 * (minute + 1) - time.monotonic()))
            log(f"idle minute {minute + 1}/{minutes}")
        seconds = time.monotonic() - started
        after = {s.key: _cpu(s) for s in subjects}
        ended = {s.key: _sockets(s) for s in subjects}

        rows = {}
        print(f"\n{CONNECTIONS} idle connections per Quillor through Dante to a server that never sends, "
              f"after {SETTLE_S} s; CPU seconds over {seconds / 60:.1f} min (per connection per minute, ms):\n")
        for s in subjects:
            quillor, server = (a - b for a, b in zip(after[s.key], before[s.key]))
            rows[s.key] = {"quillor_cpu_s": quillor, "wineserver_cpu_s": server, "seconds": seconds,
                           "sockets_at_start": settled[s.key][0], "keepalive_at_start": settled[s.key][1],
                           "sockets_at_end": ended[s.key][0], "keepalive_at_end": ended[s.key][1]}
            per = 60000 / CONNECTIONS / seconds
            print(f"  {s.label:<24} Quillor {quillor:7.2f} s ({quillor * per:.4f})  wineserver "
                  f"{server:7.2f} s ({server * per:.4f})  sockets with a keep-alive timer (ss -o): "
                  f"{settled[s.key][1]}/{settled[s.key][0]} at start, {ended[s.key][1]}/{ended[s.key][0]} at end")
        stamp = datetime.datetime.now().strftime("%Y%m%d-%H%M%S")
        json_path = settings.json_path or os.path.join(options.REPO, "bench", "results",
                                                       f"{stamp}-idle-keepalive.json")
        os.makedirs(os.path.dirname(os.path.abspath(json_path)), exist_ok=True)
        report.write_json(json_path, {"command": ["bench/run", "--idle-keepalive-minutes", str(minutes)],
                                      "connections": CONNECTIONS, "settle_s": SETTLE_S, "results": rows})
        log(f"raw numbers: {json_path}")
        return 0
    finally:
        for sock in held:
            sock.close()
        bed.stop()
