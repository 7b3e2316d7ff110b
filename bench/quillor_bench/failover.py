"""bench/run --failover: two Dante servers behind one mapping that takes any server, new clients at a
steady rate, the first server killed a third of the way in and started again on its port at two
thirds; then the same with the first server black-holed (its processes stopped, so the kernel still
takes connections and nothing answers) instead of killed. Each client tells which server relayed it:
the two connect to the local server from addresses of their own, and the server names the address."""
import asyncio
import json
import os
import signal
import socket
import statistics
import threading
import time

from . import build, netutil, options, procstat, proxies, wine
from .client import Target, open_blocking
from .subjects import Bed

RATE = 100  # new clients a second
# Where each Dante connects to remotes from: how a client's answer tells the two apart.
FIRST_EXTERNAL, SECOND_EXTERNAL = "127.0.0.1", "127.0.0.2"
# A client without its answer by then has failed: longer than the first server stays silent, so that
# a client it holds shows where Quillor took it once the server ended.
CLIENT_LIMIT_S = 30
MESSAGE_TAIL = b"quillor-bench"
ANSWER_BYTES = 1 + 4 + len(MESSAGE_TAIL) + 4
# Set-up time above which a client counts as one that waited on a server that did not answer.
SLOW_S = 1.0
# Ephemeral ports the run's clients may leave in TIME_WAIT, and the longest wait for them.
PORTS_PER_CLIENT = 3
PORTS_WAIT_S = 75
# What the figures are held to.
GOAL_EXTRA_MS = 5.0
GOAL_RETURN_S = 6.0
# Quillor's probes of a server that is down (engine/server_pool.h), and how long a probe of a server
# that takes the connection and never answers waits for the greeting's answer (engine/server_check.h).
FIRST_PROBE_S, LONGEST_PROBE_S = 2.0, 30.0
PROBE_SILENT_S = 3.0


def servers_value(first_port, second_port):
    """The registry's "socks_servers": the whole list, the first as socks_addr and socks_port say."""
    entry = lambda name, port: {"name": name, "address": netutil.LOOPBACK, "port": port, "user": "",
                                "remote_dns": False, "ready_connection": False}
    document = {"version": 1, "servers": [entry("first", first_port), entry("second", second_port)],
                "pinned": ""}
    return json.dumps(document).encode("utf-8").hex()


class FirstServer:
    """The first Dante: killed or silenced by the PIDs of its processes, started again on its port."""

    def __init__(self, group, rundir, port=None):
        self.group, self.rundir = group, rundir
        self.started = 0
        self.proxy = None
        self.port = port
        self.start()

    def start(self):
        self.started += 1
        self.proxy = proxies.start("dante", self.group, self.rundir, name=f"danted-first-{self.started}",
                                   port=self.port, external=FIRST_EXTERNAL)
        self.port = self.proxy.port

    def _pids(self):
        return [self.proxy.proc.pid] + procstat.descendants(self.proxy.proc.pid)

    def processes(self):
        """The server's processes, found before the moment they are signalled."""
        return self._pids()

    def kill(self, pids):
        """As a crash: every process of the server ends at once, and its port refuses connections."""
        for pid in pids:
            _signal(pid, signal.SIGKILL)
        self.proxy.proc.wait(10)
        self.group.stop(self.proxy.proc)  # reaped: only forgets it

    def silence(self, pids):
        """The kernel still completes connections into the listening socket's queue; nothing reads them."""
        for pid in pids:
            _signal(pid, signal.SIGSTOP)

    def ran_out_of_ports(self):
        return any(_ran_out(os.path.join(self.rundir, f"danted-first-{n}-server.log"))
                   for n in range(1, self.started + 1))


def _signal(pid, sig):
    try:
        os.kill(pid, sig)
    except ProcessLookupError:
        pass


def _ran_out(log_path):
    if not os.path.exists(log_path):
        return False
    with open(log_path, "rb") as f:
        return b"bindexternaladdr" in f.read()


class Timeline:
    """Ends (or silences) the first server at fail_at and starts it again at back_at, seconds after
    the start given; remembers when each happened, by the same clock as the clients'."""

    def __init__(self, first, how, fail_at, back_at):
        self.first, self.how, self.fail_at, self.back_at = first, how, fail_at, back_at
        self.failing = self.failed = self.listening = None
        self.error = None
        self.thread = None

    def begin(self, t0):
        self.thread = threading.Thread(target=self._run, args=(t0,), daemon=True)
        self.thread.start()

    def _run(self, t0):
        try:
            time.sleep(max(0.0, t0 + self.fail_at - time.monotonic()))
            pids = self.first.processes()
            self.failing = time.monotonic() - t0
            if self.how == "kill":
                self.first.kill(pids)
            else:
                self.first.silence(pids)
            # Clients started between the two met a server partly ended.
            self.failed = time.monotonic() - t0
            time.sleep(max(0.0, t0 + self.back_at - time.monotonic()))
            if self.how != "kill":
                self.first.kill(self.first.processes())
            self.first.start()
            # proxies.start returns once the port listens (looked at every 50 ms).
            self.listening = time.monotonic() - t0
        except Exception as error:  # said in the report; the clients go on
            self.error = error


async def _client(port, index, t0, records):
    message = b"a" + index.to_bytes(4, "big") + MESSAGE_TAIL
    started = time.monotonic()
    record = {"index": index, "start_s": started - t0}
    writer = None
    try:
        reader, writer = await asyncio.wait_for(asyncio.open_connection(netutil.LOOPBACK, port), CLIENT_LIMIT_S)
        # Where Quillor keeps a log, its line for this client names this port.
        record["port"] = writer.get_extra_info("sockname")[1]
        writer.write(message)
        answer = await asyncio.wait_for(reader.readexactly(ANSWER_BYTES),
                                        max(0.1, CLIENT_LIMIT_S - (time.monotonic() - started)))
        record["setup_s"] = time.monotonic() - started
        if answer[:len(message)] != message:
            record["error"] = "the answer differs from what was sent"
        else:
            record["via"] = socket.inet_ntoa(answer[len(message):])
    except asyncio.TimeoutError:
        record["error"] = f"no answer within {CLIENT_LIMIT_S} s"
    except asyncio.IncompleteReadError as error:
        record["error"] = f"ended after {len(error.partial)} of {ANSWER_BYTES} bytes"
    except OSError as error:
        record["error"] = f"{type(error).__name__}: {error}"
    records.append(record)
    if writer is None:
        return
    try:
        if "via" in record:
            # The server ends first (see servers.py); the client ends once it sees that.
            writer.write(b"x")
            await asyncio.wait_for(reader.read(), 10)
    except (OSError, asyncio.TimeoutError):
        pass
    finally:
        writer.close()


async def _load(port, seconds, timeline):
    records, tasks = [], []
    t0 = time.monotonic()
    timeline.begin(t0)
    for index in range(int(seconds * RATE)):
        await asyncio.sleep(max(0.0, t0 + index / RATE - time.monotonic()))
        tasks.append(asyncio.ensure_future(_client(port, index, t0, records)))
    await asyncio.wait(tasks, timeout=CLIENT_LIMIT_S + 15)
    for task in tasks:
        task.cancel()
    await asyncio.gather(*tasks, return_exceptions=True)
    await asyncio.sleep(0.05)
    return sorted(records, key=lambda r: r["index"])


def probe_schedule_return(down_at, back_at, failed_probe_s):
    """When the built schedule takes back a server that went down at down_at and answers from back_at:
    the first probe 2 s after it went down, each failed one's wait twice the last up to 30 s, counted
    from the end of that probe, and the second good probe 2 s after the first."""
    probe_at, wait = down_at + FIRST_PROBE_S, FIRST_PROBE_S
    while probe_at < back_at:
        wait = min(2 * wait, LONGEST_PROBE_S)
        probe_at += failed_probe_s + wait
    return probe_at + FIRST_PROBE_S


def _percentile(sorted_values, share):
    return sorted_values[min(len(sorted_values) - 1, int(share * len(sorted_values)))]


def _phase_row(label, records):
    times = sorted(r["setup_s"] * 1000 for r in records if "via" in r)
    failed = sum(1 for r in records if "via" not in r)
    row = [label, str(len(records)), str(failed)]
    if times:
        row += [f"{statistics.median(times):.2f}", f"{_percentile(times, 0.99):.2f}", f"{times[-1]:.1f}",
                str(sum(1 for t in times if t > SLOW_S * 1000))]
    else:
        row += ["—", "—", "—", "0"]
    for address in (FIRST_EXTERNAL, SECOND_EXTERNAL):
        through = [r["setup_s"] * 1000 for r in records if r.get("via") == address]
        row += [str(len(through)), f"{statistics.median(through):.2f}" if through else "—"]
    return row


def _table(header, body):
    widths = [max(len(str(r[i])) for r in [header] + body) for i in range(len(header))]
    line = lambda r: "  ".join(str(c).ljust(w) if i == 0 else str(c).rjust(w) for i, (c, w) in enumerate(zip(r, widths)))
    return "\n".join([line(header), line(["-" * w for w in widths])] + [line(r) for r in body])


def quillor_log(subject):
    """Quillor's log in the subject's prefix, where "Keep a log file" is ticked (--log-on)."""
    return os.path.join(subject.wine.prefix, "drive_c", "users", "root", "AppData", "Local", "Quillor", "quillor.log")


def _log_lines(log_path, offset, ports):
    """Of the log written since offset, each client port's line: seconds, bytes and what ended it;
    and the lines about a server, which name no client."""
    found, servers = {}, []
    if not os.path.exists(log_path):
        return found, servers
    with open(log_path, "rb") as f:
        f.seek(offset)
        text = f.read().decode("utf-8", "replace")
    for line in text.splitlines():
        fields = line.split("\t")
        if len(fields) < 9:
            continue
        client = fields[4]
        if not client:
            servers.append(f"{fields[0]}  {fields[8]}")
        elif client.rsplit(":", 1)[-1].isdigit() and int(client.rsplit(":", 1)[-1]) in ports:
            found[int(client.rsplit(":", 1)[-1])] = f"{fields[5]} s, {fields[6]} bytes out, {fields[7]} in: {fields[8]}"
    return found, servers


def analyse(how, records, timeline, seconds, log_path=None, log_offset=0):
    """The scenario's figures: failures, set-up time by phase, the first clients after the failure
    and the time from the first server's return to its first client."""
    # From the moment the first server's processes were signalled: a client that came after it saw
    # the server at least partly gone.
    fail_at = timeline.failing if timeline.failing is not None else timeline.fail_at
    back_at = timeline.listening if timeline.listening is not None else timeline.back_at
    in_window = lambda a, b: [r for r in records if a <= r["start_s"] < b]
    before = in_window(0, fail_at)
    soon, settled = min(fail_at + 1, back_at), min(fail_at + 6, back_at)
    phases = [(f"before ({0:.0f}-{fail_at:.1f} s)", before),
              (f"first second after ({fail_at:.1f}-{soon:.1f} s)", in_window(fail_at, soon)),
              (f"next 5 s ({soon:.1f}-{settled:.1f} s)", in_window(soon, settled)),
              (f"rest while down ({settled:.1f}-{back_at:.1f} s)", in_window(settled, back_at)),
              (f"after its return ({back_at:.1f}-{seconds:.0f} s)", in_window(back_at, seconds + 1))]
    header = ["clients started", "clients", "failed", "p50 ms", "p99 ms", "max ms", f">{SLOW_S:g} s",
              "via first", "its p50", "via second", "its p50"]
    lines = [_table(header, [_phase_row(label, rows) for label, rows in phases])]

    failed = [r for r in records if "via" not in r]
    figures = {"how": how, "clients": len(records), "failed": len(failed), "failing_from": timeline.failing,
               "failed_at": fail_at,
               "first_listening_again": back_at, "timeline_error": str(timeline.error) if timeline.error else None}
    if timeline.failing is not None and timeline.failed is not None:
        lines.append(f"\nthe first server's processes were signalled from {timeline.failing:.4f} s to {timeline.failed:.4f} s")
    lines.append(f"clients that failed: {len(failed)} of {len(records)} (goal 0)")
    logged, server_lines = _log_lines(log_path, log_offset, {r["port"] for r in failed if "port" in r}) \
        if log_path else ({}, [])
    for r in failed[:10]:
        said = logged.get(r.get("port"))
        lines.append(f"  client {r['index']} started at {r['start_s']:.3f} s: {r['error']}"
                     + (f"; Quillor's log: {said}" if said else ""))
    if server_lines:
        lines.append("Quillor's log about the servers:")
        lines += [f"  {line}" for line in server_lines]

    before_times = sorted(r["setup_s"] for r in before if "via" in r)
    base_ms = 1000 * statistics.median(before_times) if before_times else None
    figures["before_p50_ms"] = base_ms
    after = [r for r in records if r["start_s"] >= fail_at][:5]
    lines.append(f"\nthe first clients started after the first server was {'killed' if how == 'kill' else 'black-holed'} "
                 f"(at {fail_at:.3f} s), against the p50 before ({base_ms:.2f} ms):" if base_ms else "")
    for r in after:
        if "via" in r:
            extra = 1000 * r["setup_s"] - base_ms if base_ms else float("nan")
            lines.append(f"  +{1000 * (r['start_s'] - fail_at):7.1f} ms: set-up {1000 * r['setup_s']:8.2f} ms "
                         f"(extra {extra:+8.2f} ms) via {'first' if r['via'] == FIRST_EXTERNAL else 'second'}")
        else:
            lines.append(f"  +{1000 * (r['start_s'] - fail_at):7.1f} ms: failed: {r['error']}")
    if after and "via" in after[0] and base_ms:
        figures["first_after_extra_ms"] = 1000 * after[0]["setup_s"] - base_ms
        if how == "kill":
            lines.append(f"extra set-up time of the first client after the kill: "
                         f"{figures['first_after_extra_ms']:.2f} ms (goal under {GOAL_EXTRA_MS:g} ms)")

    # When Quillor took the first server for down: the first client that went to the second.
    moved = [r for r in records if r["start_s"] >= fail_at and r.get("via") == SECOND_EXTERNAL]
    if moved:
        down_at = min(r["start_s"] + r["setup_s"] for r in moved)
        paid = [r for r in records if r["start_s"] >= fail_at and r.get("setup_s", 0) > SLOW_S]
        later = [r for r in records if down_at <= r["start_s"] < back_at and "via" in r]
        later_times = sorted(1000 * r["setup_s"] for r in later)
        figures.update({"marked_down_at": down_at, "paid": len(paid),
                        "paid_max_s": max((r["setup_s"] for r in paid), default=0.0),
                        "later_max_ms": later_times[-1] if later_times else None})
        lines.append(f"\nthe first client through the second server had its answer at {down_at:.3f} s "
                     f"({1000 * (down_at - fail_at):.0f} ms after the failure)")
        if paid:
            lines.append(f"clients that waited more than {SLOW_S:g} s: {len(paid)}, started "
                         f"{paid[0]['start_s']:.3f}-{paid[-1]['start_s']:.3f} s, the longest {max(r['setup_s'] for r in paid):.3f} s")
        else:
            lines.append(f"no client waited more than {SLOW_S:g} s")
        if later_times:
            lines.append(f"clients started after that, until the return: {len(later)}, set-up p50 "
                         f"{statistics.median(later_times):.2f} ms, p99 {_percentile(later_times, 0.99):.2f} ms, "
                         f"max {later_times[-1]:.2f} ms")

    if moved:
        # A refused probe fails at once; one of a silent server after the check's greeting wait.
        predicted = probe_schedule_return(down_at, back_at, 0.0 if how == "kill" else PROBE_SILENT_S)
        figures["schedule_return_s"] = predicted - back_at
        lines.append(f"\nthe probe schedule (2 s after going down at {down_at:.3f} s, the wait doubling to 30 s, "
                     f"in use after 2 good probes 2 s apart) puts its return at {predicted:.3f} s: "
                     f"{predicted - back_at:.3f} s after it listened again")
    back = [r for r in records if r["start_s"] >= back_at and r.get("via") == FIRST_EXTERNAL]
    if back:
        figures["return_s"] = back[0]["start_s"] - back_at
        lines.append(f"\nthe first server listened again at {back_at:.3f} s; its first client again started "
                     f"{figures['return_s']:.3f} s later (the goal: at most {GOAL_RETURN_S:g} s)")
    else:
        figures["return_s"] = None
        lines.append(f"\nthe first server listened again at {back_at:.3f} s; no client went through it again "
                     f"by the end")
    if timeline.error:
        lines.append(f"the timeline failed: {timeline.error}")
    return "\n".join(lines), figures


def _check_route(target, expected, what):
    """A few clients through target; each must come from the expected server's address."""
    for index in range(5):
        with open_blocking(target, timeout=10) as sock:
            message = b"a" + index.to_bytes(4, "big") + MESSAGE_TAIL
            sock.sendall(message)
            answer = b""
            while len(answer) < ANSWER_BYTES:
                part = sock.recv(ANSWER_BYTES - len(answer))
                if not part:
                    raise RuntimeError(f"{what}: the connection ended early")
                answer += part
            via = socket.inet_ntoa(answer[len(message):])
            if answer[:len(message)] != message or via != expected:
                raise RuntimeError(f"{what}: came from {via}, not {expected}")
            sock.sendall(b"x")
            sock.recv(1)


def run(settings, group, rundir, log, command):
    seconds = settings.failover_seconds
    fail_at, back_at = seconds / 3, 2 * seconds / 3
    log(f"building Quillor.exe (logs: {rundir})")
    exe = build.build_quillor(group, options.REPO, settings.workdir, options.DEFAULT_BUFFER)
    display = wine.start_display(group)
    first = FirstServer(group, rundir)
    second = proxies.start("dante", group, rundir, name="danted-second", external=SECOND_EXTERNAL)
    bed = Bed(group, rundir, display, first.proxy, settings, prefix_root=os.path.join(settings.workdir, "wine"))
    report = {"command": command, "rate": RATE, "seconds": seconds, "fail_at": fail_at, "back_at": back_at,
              "scenarios": {}}
    texts = []
    try:
        _check_route(Target("socks", second.port, bed.server_port), SECOND_EXTERNAL, "the second Dante")
        quillors = {}
        # One Quillor per scenario, each started before any load: one that a scenario has left with
        # the first server down would start the next one wrong.
        for how in settings.failover:
            values = [("socks_servers", "REG_BINARY", servers_value(first.port, second.port))]
            if settings.log_on:
                values.append(("log_file", "REG_DWORD", "1"))
            quillors[how] = bed.add_quillor(exe, options.DEFAULT_BUFFER, key=f"quillor-{how}",
                                            label=f"Quillor ({how})", extra_values=values)
        for number, how in enumerate(settings.failover):
            subject = quillors[how]
            _check_route(subject.target, FIRST_EXTERNAL, f"Quillor ({how}) before the load")
            free = netutil.wait_for_free_ports(int(seconds * RATE) * PORTS_PER_CLIENT, PORTS_WAIT_S)
            log(f"{how}: {RATE} new clients a second for {seconds:g} s through Quillor's port "
                f"{subject.target.port}; the first server (port {first.port}) "
                f"{'killed' if how == 'kill' else 'black-holed'} at {fail_at:g} s, started again at {back_at:g} s "
                f"({free} ephemeral ports free)")
            log_path = quillor_log(subject) if settings.log_on else None
            log_offset = os.path.getsize(log_path) if log_path and os.path.exists(log_path) else 0
            timeline = Timeline(first, how, fail_at, back_at)
            records = asyncio.run(_load(subject.target.port, seconds, timeline))
            if log_path:
                time.sleep(2)  # the log is written a moment after the events
            text, figures = analyse(how, records, timeline, seconds, log_path, log_offset)
            if first.ran_out_of_ports() or _ran_out(second.log_path):
                text += "\nVOID: a Dante ran out of ephemeral ports (its log says bindexternaladdr)"
                figures["void"] = True
            title = (f"First server {'killed' if how == 'kill' else 'black-holed (its processes stopped: it takes connections and never answers)'} "
                     f"at {fail_at:g} s and started again at {back_at:g} s; {RATE} new clients a second for {seconds:g} s, "
                     f"set-up = connect until the answer of a short exchange:")
            texts.append(f"{title}\n{text}")
            print(f"\n{texts[-1]}\n", flush=True)
            report["scenarios"][how] = {"figures": figures, "records": records}
            if number + 1 < len(settings.failover):
                # The next scenario starts with the first server as it came.
                netutil.settle([bed.server_port, first.port, second.port], 30)
        print("\n" + "\n\n".join(texts))
        json_path = settings.json_path or os.path.join(rundir, "failover.json")
        report["tables"] = texts
        with open(json_path, "w") as f:
            json.dump(report, f, indent=1)
        log(f"raw numbers: {json_path}")
        return 0
    finally:
        bed.stop()
