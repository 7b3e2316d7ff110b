"""Counts Quillor's Winsock calls and Wine server requests per MB relayed and per connection set-up."""
import collections
import os
import re

from . import client, figures

# A call's entry line; the same function traces its result afterwards, as "status ...", or for
# some calls as "returning ...", "failed ..." or "created ...".
WINSOCK_LINE = re.compile(rb"^([0-9a-f]+):trace:winsock:(\w+) (?!status |returning |failed|created )")
# A request in the server's log (its reply reads "name() = ..."), with the requesting thread.
SERVER_LINE = re.compile(rb"^([0-9a-f]+): (\w+)\((?!\) =)")
SETUP_CONNECTIONS = 50
# Traced by ws2_32 inside recv, send and the like as it calls into ntdll's socket driver: not a
# call of the program's own, but a line of every one of them.
INTERNAL = {"sock_ioctl"}
# socket() is WSASocketW underneath, and traces a line of its own before that one's.
WRAPPERS = {"socket"}


def _read(path, start, end):
    with open(path, "rb") as f:
        f.seek(start)
        return f.read(end - start).splitlines()


def _count(quillor_lines, server_lines):
    calls, requests, threads = collections.Counter(), collections.Counter(), set()
    for line in quillor_lines:
        match = WINSOCK_LINE.match(line)
        if match:
            threads.add(match.group(1))
            if match.group(2).decode() not in WRAPPERS:
                calls[match.group(2).decode()] += 1
    # Only Quillor's threads: the server also serves the prefix's helper processes.
    for line in server_lines:
        match = SERVER_LINE.match(line)
        if match and match.group(1) in threads:
            requests[match.group(2).decode()] += 1
    return calls, requests


def _print(title, counter, units, unit):
    total = sum(counter.values())
    print(f"    {title}: {total}, {total / units:.2f} per {unit}")
    for name, n in counter.most_common(10):
        print(f"      {name:<26} {n:>7}  {n / units:8.2f} per {unit}")


def _trace(bed, exe, key, label, settings, log):
    """One Quillor traced through an upload, a download, a full-duplex echo and sequential set-ups."""
    # With --ready, the box ticked: what a set-up costs when it takes a connection made ready.
    ready = [("ready_connection", "REG_DWORD", "1")] if settings.ready else []
    subject = bed.add_quillor(exe, None, winedebug="+winsock", key=key, label=label, extra_values=ready)
    quillor_log = os.path.join(bed.workdir, f"wine-{key}-quillor.log")
    server_log = os.path.join(bed.workdir, f"wine-{key}-wineserver.log")
    measurer = figures.Measurer(bed, settings)
    seconds = min(settings.seconds, 1.0)
    phases = []
    for name, action, unit in (
            ("upload", lambda: client.upload(subject.target, seconds), "MB"),
            ("download", lambda: client.download(subject.target, seconds), "MB"),
            # Both ways carry the bytes: the forwarder relays them twice.
            ("full duplex", lambda: dict(client.duplex(subject.target, seconds), relayed=2), "MB"),
            ("set-up", lambda: client.latency(subject.target, SETUP_CONNECTIONS), "set-up")):
        marks = (os.path.getsize(quillor_log), os.path.getsize(server_log))
        result = action()
        measurer.settle()
        phases.append((name, result, unit, marks))
        log(f"traced {name}: {label}")
    # The traces are complete once the process has ended.
    bed.group.stop(subject.wine.quillor)
    ends = [p[3] for p in phases[1:]] + [(os.path.getsize(quillor_log), os.path.getsize(server_log))]
    print(f"\n{label}, traced with WINEDEBUG=+winsock and wineserver -d1 (a call's lines counted once):")
    for (name, result, unit, (q0, s0)), (q1, s1) in zip(phases, ends):
        calls, requests = _count(_read(quillor_log, q0, q1), _read(server_log, s0, s1))
        if unit == "MB":
            relayed = result["bytes"] * result.get("relayed", 1)
            units = max(1e-6, relayed / 1e6)
            print(f"  {name}: {relayed} bytes relayed = {units:.1f} MB")
        else:
            units = max(1, SETUP_CONNECTIONS - result["failures"])
            print(f"  {name}: {units} sequential connections")
        internal = collections.Counter({k: v for k, v in calls.items() if k in INTERNAL})
        own = collections.Counter({k: v for k, v in calls.items() if k not in INTERNAL})
        _print("Winsock calls Quillor makes", own, units, unit)
        print(f"    waits (the server's select requests): {requests['select']}, "
              f"{requests['select'] / units:.2f} per {unit}")
        _print("ws2_32's own calls into ntdll, one per recv, send and the like", internal, units, unit)
        _print("Wine server requests", requests, units, unit)


def run(bed, exe, settings, log, base=None):
    """base: (revision, exe) of an earlier build, traced the same way after this tree's."""
    _trace(bed, exe, "traced", "Quillor", settings, log)
    if base is not None:
        _trace(bed, base[1], "traced-base", f"Quillor at {base[0]}", settings, log)
    return 0
