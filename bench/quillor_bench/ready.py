"""bench/run --ready: set-up latency with a connection to the SOCKS server kept ready and without,
beside the peers, on loopback and through a relay that puts the server a round trip away; then
what keeping one costs while nobody connects."""
import os
import statistics
import sys
import time

from . import build, client, figures, netutil, options, peers, procstat, proxies, wine
from .client import Target
from .subjects import Bed, Subject

RELAY_SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "delay_relay.py")
# Each way through the relay: a server 20 ms away, as one across a country is.
FAR_DELAY_MS = 10
# What the box ticked must reach, as a share of the best peer's median set-up, in one run.
TARGETS = {"loopback": 0.85, "far": 0.6}


class FarProxy:
    """Dante behind the relay: the subjects' SOCKS port is the relay's, the proxy's work Dante's."""

    def __init__(self, name, port, dante):
        self.name, self.port, self.dante = name, port, dante

    def pids(self):
        return self.dante.pids()


def start_relay(group, workdir, name, upstream_port, delay_ms):
    port = netutil.free_port()
    counts = os.path.join(workdir, f"{name}-accepted.txt")
    proc = group.start(name, [sys.executable, RELAY_SCRIPT, str(port), str(upstream_port), str(delay_ms), counts])
    netutil.wait_listening(port, 15, name, alive=lambda: proc.poll() is None)
    return port, counts


def add_set(bed, exe, where, proxy_port, workdir):
    """Quillor with the box unticked and ticked, the two peers and the SOCKS client, through one port."""
    suffix = "" if where == "loopback" else "-far"
    subjects = []
    for ready in (False, True):
        key = ("quillor-ready" if ready else "quillor") + suffix
        label = ("Quillor, ready" if ready else "Quillor") + ("" if where == "loopback" else ", far")
        subjects.append(bed.add_quillor(exe, 2048, key=key, label=label, proxy_port=proxy_port,
                                        extra_values=[("ready_connection", "REG_DWORD", "1")] if ready else []))
    peer_dir = os.path.join(workdir, f"peers-{where}")
    os.makedirs(peer_dir, exist_ok=True)
    for key, label, starter in (("proxychains", "socat+proxychains4", peers.start_proxychains),
                                ("socksify", "socat+socksify", peers.start_socksify)):
        port = netutil.free_port()
        proc = starter(bed.group, peer_dir, port, bed.server_port, proxy_port)
        subject = Subject(key=key + suffix, label=label + ("" if where == "loopback" else ", far"), role="peer",
                          target=Target("forward", port, bed.server_port), pids=lambda pid=proc.pid: [pid])
        bed.subjects.append(subject)
        subjects.append(subject)
    limit = Subject(key="socks-client" + suffix, label="SOCKS client (limit)" + ("" if where == "loopback" else ", far"),
                    role="limit", target=Target("socks", proxy_port, bed.server_port))
    bed.subjects.append(limit)
    subjects.append(limit)
    return subjects


def ratio_lines(results, runs, where):
    suffix = "" if where == "loopback" else "-far"
    lines = []
    for ready in (False, True):
        key = ("quillor-ready" if ready else "quillor") + suffix
        ratios = []
        for run in range(runs):
            peers_p50 = [results[p + suffix][run].get("latency_p50_ms") for p in ("proxychains", "socksify")]
            peers_p50 = [v for v in peers_p50 if v]
            mine = results[key][run].get("latency_p50_ms")
            if mine and peers_p50:
                ratios.append(mine / min(peers_p50))
        if ratios:
            target = f"; target at most {TARGETS[where]}" if ready else "; target: no worse than before"
            lines.append(f"  {where:<8} box {'ticked  ' if ready else 'unticked'}: Quillor / best peer p50 "
                         f"median {statistics.median(ratios):.3f} [{min(ratios):.3f}–{max(ratios):.3f}] "
                         f"over {len(ratios)} run(s){target}")
    return lines


def idle_cost(bed, exe, dante, workdir, minutes, log):
    """Connections per minute that a Quillor with the box ticked makes to the server while nobody
    connects, and its CPU meanwhile."""
    port, counts = start_relay(bed.group, workdir, "relay-idle", dante.port, 0)
    subject = bed.add_quillor(exe, 2048, key="quillor-idle", label="Quillor, ready, idle", proxy_port=port,
                              extra_values=[("ready_connection", "REG_DWORD", "1")])
    started = time.time()
    cpu_before = procstat.cpu_seconds(procstat.tree(subject.pids()))
    per_minute = []
    for minute in range(minutes):
        time.sleep(max(0.0, started + 60 * (minute + 1) + 2 - time.time()))
        with open(counts) if os.path.exists(counts) else open(os.devnull) as f:
            accepted = [float(line) for line in f if line.strip()]
        per_minute.append(sum(1 for t in accepted if started + 60 * minute <= t < started + 60 * (minute + 1)))
        log(f"idle minute {minute + 1}/{minutes}: {per_minute[-1]} connection(s) made to the SOCKS server")
    cpu = procstat.cpu_seconds(procstat.tree(subject.pids())) - cpu_before
    return per_minute, 100 * cpu / (time.time() - started)


def run(settings, group, rundir, log):
    exe = build.build_quillor(group, options.REPO, settings.workdir)
    display = wine.start_display(group)
    dante = proxies.start("dante", group, rundir)
    far_port, _ = start_relay(group, rundir, "relay-far", dante.port, FAR_DELAY_MS)
    bed = Bed(group, rundir, display, dante, settings, prefix_root=os.path.join(settings.workdir, "wine"))
    try:
        sets = {"loopback": add_set(bed, exe, "loopback", dante.port, rundir),
                "far": add_set(bed, exe, "far", far_port, rundir)}
        direct = Subject(key="direct", label="direct (limit)", role="limit",
                         target=Target("direct", bed.server_port, bed.server_port))
        bed.subjects.append(direct)
        # A moment for the ticked ones to make their first ready connection.
        time.sleep(2)
        measurer = figures.Measurer(bed, settings)
        # The ticked ones hold a connection at the SOCKS port all the time: a batch has settled
        # once the server's connections are gone.
        measurer.ports = [bed.server_port]
        subjects = sets["loopback"] + sets["far"] + [direct]
        results = measurer.latency_runs(subjects, log, 32)

        print(f"\nSet-up latency (connect, 1 byte echoed, close), {settings.latency_count} sequential per subject "
              f"per run, {settings.runs} run(s), subjects in turns; median of the runs' p50 [min–max], ms:\n")
        figures.print_latency_medians(subjects, results, 34)
        print(f"\nPaired within each run (through the relay each way is delayed {FAR_DELAY_MS} ms, and a "
              f"connection's first bytes wait one round trip more, as its handshake would):")
        for where in ("loopback", "far"):
            for line in ratio_lines(results, settings.runs, where):
                print(line)

        if settings.ready_idle_minutes:
            per_minute, cpu_pct = idle_cost(bed, exe, dante, rundir, settings.ready_idle_minutes, log)
            print(f"\nIdle, box ticked, no client: connections made to the SOCKS server per minute: "
                  f"{' '.join(str(n) for n in per_minute)}; CPU {cpu_pct:.3f} % of a core")
        return 0
    finally:
        bed.stop()
