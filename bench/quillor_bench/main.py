"""The one bench command: builds, starts every peer, measures round-robin, prints and records."""
import concurrent.futures
import dataclasses
import datetime
import os
import platform
import resource
import signal
import subprocess
import time

from . import (build, client, failover, figures, http_setup, idle_keepalive, options, procstat, proxies, ready,
               report, wine, winsock_trace)
from .processes import ProcessGroup
from .subjects import Bed

FIGURE_KEYS = {
    "up1": ["up1_MBps"], "down1": ["down1_MBps"], "up8": ["up8_MBps"], "duplex": ["duplex_MBps"],
    "latency": ["latency_p50_ms", "latency_p99_ms"], "concurrency": ["concurrency"],
    "burst": ["burst_ok", "burst_s", "burst_cpu_ms"],
    "memory": ["pss_idle_MiB", "pss_open_MiB", "pss_after_MiB", "pss_per_conn_KiB", "threads_open"],
    "memory_busy": ["pss_busy_MiB", "busy_ok"],
}


def _terminate(signum, frame):
    # Turned into an exception so that every finally block runs and ends what we started.
    raise SystemExit(128 + signum)


def _raise_fd_limit():
    # Thousands of connections at once: the client, the proxy and Wine's server each hold them.
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))


def _version(argv):
    try:
        out = subprocess.run(argv, capture_output=True, text=True, timeout=20)
        return (out.stdout or out.stderr).strip().splitlines()[0]
    except (OSError, subprocess.TimeoutExpired, IndexError):
        return "unknown"


def _source():
    """Which sources were measured: others change the tree while the bench runs."""
    def git(*args):
        return subprocess.run(["git", "-C", options.REPO, *args], capture_output=True, text=True,
                              timeout=20).stdout.strip()
    try:
        return {"head": git("rev-parse", "HEAD"),
                "changed": git("status", "--porcelain", "--", "engine", "app", "ui", "persistence",
                               "CMakeLists.txt").splitlines()}
    except (OSError, subprocess.TimeoutExpired):
        return {}


def _short(values):
    shown = []
    for key in ("up1_MBps", "down1_MBps", "up8_MBps", "duplex_MBps", "latency_p50_ms",
                "latency_p99_ms", "concurrency", "burst_ok", "burst_s", "burst_cpu_ms", "pss_idle_MiB",
                "pss_open_MiB", "threads_open", "pss_busy_MiB", "busy_ok"):
        if key in values:
            shown.append(f"{key}={values[key]:.4g}")
    return " ".join(shown)


def start_quillors(bed, exes):
    # The prefixes start side by side: a fresh one takes Wine a while to set up.
    with concurrent.futures.ThreadPoolExecutor(max_workers=len(exes)) as pool:
        for future in [pool.submit(bed.add_quillor, exe, size, default=size == options.DEFAULT_BUFFER)
                       for size, exe in exes.items()]:
            future.result()
    bed.subjects.sort(key=lambda s: s.chunk)


def _measure_latency(measurer, subjects, run, settings, results, failures, log):
    # The subjects take turns within the figure itself, a batch of connections each.
    started = time.monotonic()
    try:
        measured, error = measurer.latency(subjects), "no connection succeeded"
    except OSError as failure:
        measured, error = {s.key: {} for s in subjects}, str(failure)
    for subject in subjects:
        values = measured[subject.key]
        if "latency_p50_ms" in values:
            results[subject.key][run].update(values)
            outcome = _short(values)
        else:
            for key in FIGURE_KEYS["latency"]:
                failures[subject.key].setdefault(key, []).append(f"run {run + 1}: {error}")
            outcome = f"FAILED: {error}"
        log(f"run {run + 1}/{settings.runs} latency     {subject.label:<22} {outcome}")
    log(f"run {run + 1}/{settings.runs} latency     all subjects in turns  {time.monotonic() - started:5.1f} s")


def measure(bed, settings, log):
    measurer = figures.Measurer(bed, settings)
    main_keys = ["quillor", "quillor-log", "quillor-base", "quillor-control", "proxychains", "socksify",
                 "socks-client", "direct"]
    subjects = sorted(bed.subjects, key=lambda s: (main_keys.index(s.key) if s.key in main_keys
                                                   else len(main_keys), s.chunk or 0))
    results = {s.key: [dict() for _ in range(settings.runs)] for s in subjects}
    failures = {s.key: {} for s in subjects}
    chosen = list(settings.figures)
    if settings.proxy == "microsocks" and "duplex" in chosen:
        # Its relay blocks one direction while it writes the other: full duplex stalls in it alone.
        chosen.remove("duplex")
        log("full duplex not measured: microsocks stalls it even without a forwarder")
    for run in range(settings.runs):
        # Each repetition starts the round with another subject, so drift hits all alike.
        order = subjects[run % len(subjects):] + subjects[:run % len(subjects)]
        for figure in chosen:
            if figure == "latency":
                _measure_latency(measurer, [s for s in order if s.runs(figure)], run, settings, results,
                                 failures, log)
                continue
            for subject in order:
                if not subject.runs(figure) or (figure.startswith("memory") and subject.pids is None):
                    continue
                started = time.monotonic()
                try:
                    values = getattr(measurer, figure)(subject)
                    results[subject.key][run].update(values)
                    outcome = _short(values)
                    if f"{figure}_void" in values:
                        outcome = (f"VOID: the SOCKS server ran out of ports in a burst of "
                                   f"{values[f'{figure}_void']}; not the subject's figure")
                except (client.FigureFailed, OSError, EOFError) as error:
                    for key in FIGURE_KEYS[figure]:
                        failures[subject.key].setdefault(key, []).append(f"run {run + 1}: {error}")
                    outcome = f"FAILED: {error}"
                    measurer.settle()
                log(f"run {run + 1}/{settings.runs} {figure:<11} {subject.label:<22} "
                    f"{time.monotonic() - started:5.1f} s  {outcome}")
    for per_run in results.values():
        for values in per_run:
            report.derive(values)
    return subjects, results, failures


def main(argv):
    settings = options.parse(argv)
    _raise_fd_limit()
    signal.signal(signal.SIGTERM, _terminate)
    signal.signal(signal.SIGHUP, _terminate)
    began = time.monotonic()
    stamp = datetime.datetime.now().strftime("%Y%m%d-%H%M%S")
    rundir = os.path.join(settings.workdir, "runs", f"{stamp}-{os.getpid()}")
    os.makedirs(rundir, exist_ok=True)
    group = ProcessGroup(rundir)
    bed = None

    def log(text):
        print(f"[{time.monotonic() - began:6.1f}s] {text}", flush=True)

    try:
        # On a fresh machine this installs the peers and Wine; otherwise it only checks.
        group.run("install-deps", [os.path.join(options.REPO, "tools", "install-deps")], timeout=1800)
        if settings.ready and not settings.winsock_trace:
            return ready.run(settings, group, rundir, log)
        if settings.http:
            return http_setup.run(settings, group, rundir, log)
        if settings.idle_keepalive_minutes:
            return idle_keepalive.run(settings, group, rundir, log)
        if settings.failover:
            return failover.run(settings, group, rundir, log, ["bench/run"] + list(argv))
        log(f"building Quillor.exe, largest relay buffers {settings.buffers} (logs: {rundir})")
        source = _source()
        exes = {size: build.build_quillor(group, options.REPO, settings.workdir, size)
                for size in settings.buffers}
        base = None
        if settings.against:
            base = build.build_quillor_at(group, options.REPO, settings.workdir, settings.against)
            source["against"] = base[0]
        display = wine.start_display(group)
        proxy = proxies.start(settings.proxy, group, rundir)
        bed = Bed(group, rundir, display, proxy, settings, prefix_root=os.path.join(settings.workdir, "wine"))
        if settings.winsock_trace:
            return winsock_trace.run(bed, exes[options.DEFAULT_BUFFER], settings, log, base)
        log(f"starting subjects ({settings.proxy} on port {proxy.port}, server on {bed.server_port})")
        start_quillors(bed, exes)
        if settings.log_on:
            bed.add_quillor(exes[options.DEFAULT_BUFFER], options.DEFAULT_BUFFER, key="quillor-log",
                            label="Quillor, log on",
                            extra_values=[("log_file", "REG_DWORD", "1")])
        if base:
            bed.add_quillor(base[1], None, key="quillor-base", label=f"Quillor at {settings.against}")
            if settings.control:
                bed.add_quillor(base[1], None, key="quillor-control", label=f"Quillor at {settings.against}, again")
        if not settings.quillors_only:
            bed.add_peers()
            bed.add_limits()
        # Before any connection: later "idle" figures include what serving bursts left behind.
        at_start = {s.key: procstat.pss_kib(procstat.tree(s.pids())) / 1024
                    for s in bed.subjects if s.pids}
        verified = {}
        for subject in bed.subjects:
            if subject.key != "direct":
                verified[subject.key] = bed.verify_through_proxy(subject)
                figures.Measurer(bed, settings).settle()
        log(f"every forwarder goes through the SOCKS5 server: {verified}")
        measured_from = time.monotonic()
        subjects, results, failures = measure(bed, settings, log)
        for key, mib in at_start.items():
            results[key][0]["pss_start_MiB"] = mib
        measuring_s = time.monotonic() - measured_from

        main_text = report.main_table(settings, subjects, results, failures)
        chunk_text = report.chunk_tables(subjects, results, failures)
        mode = "quick" if settings.quick else "full"
        print(f"\nQuillor vs peers through {settings.proxy}, {settings.runs} run(s), "
              f"{settings.seconds:g} s transfers; median [min–max]; ! = some run failed")
        print("Quillor's CPU and memory: its Wine process plus its wineserver; socat's: it and its "
              "forked children.\nRatios are Quillor / other (throughput, concurrency: >1 is better; "
              "latency, memory, CPU: <1 is better).\n")
        print(main_text)
        paired_text = report.paired_latency(results)
        if paired_text:
            print("\n" + paired_text)
        against_text = report.paired_against(settings, results)
        if against_text:
            print("\n" + against_text)
        if chunk_text:
            print("\nLargest relay buffer (Quillor builds differing only in QUILLOR_RELAY_BUFFER_MOST):\n")
            print(chunk_text)
        for subject in subjects:
            for key, errors in failures[subject.key].items():
                print(f"failed: {subject.label} {key}: {errors[0]}")

        json_path = settings.json_path or os.path.join(options.REPO, "bench", "results", f"{stamp}-{mode}.json")
        os.makedirs(os.path.dirname(os.path.abspath(json_path)), exist_ok=True)
        total_s = time.monotonic() - began
        report.write_json(json_path, {
            "command": ["bench/run"] + list(argv),
            "started": stamp,
            "settings": dataclasses.asdict(settings),
            "machine": {"cpus": os.cpu_count(), "kernel": platform.release(),
                        "wine": _version(["wine", "--version"]), "socat": _version(["socat", "-V"])[:80]},
            "proxy": {"kind": proxy.name, "port": proxy.port},
            "source": source,
            "subjects": [{"key": s.key, "label": s.label, "role": s.role, "chunk": s.chunk,
                          "target": dataclasses.asdict(s.target), "notes": s.notes} for s in subjects],
            "verified_through_proxy": verified,
            "runs": results,
            "summary": {s.key: {k: report.summary(results[s.key], k) for k, _, _ in report.rows(settings)}
                        for s in subjects},
            "failures": failures,
            "seconds": {"total": total_s, "measuring": measuring_s},
            "tables": {"main": main_text, "paired_latency": paired_text, "paired_against": against_text,
                       "chunks": chunk_text},
        })
        log(f"raw numbers: {json_path}; whole run {total_s:.0f} s, measuring {measuring_s:.0f} s")
        return 0
    except (KeyboardInterrupt, SystemExit):
        log("interrupted: ending the processes this run started")
        raise
    finally:
        if bed is not None:
            bed.stop()
        group.stop_all()
