"""Each figure measured on one subject once, giving named values; CPU and memory read from /proc."""
import statistics
import time

from . import client, netutil, procstat

SETTLE_S = 30
# Connections per turn in the set-up latency figure.
LATENCY_BATCH = 50
BURST_TIMEOUT_S = 40
# Ephemeral ports a proxied connection on loopback can hold in TIME_WAIT, and the longest wait
# for them: TIME_WAIT lasts 60 s.
PORTS_PER_CONNECTION = 3
PORTS_WAIT_S = 75


class Measurer:
    def __init__(self, bed, settings):
        self.bed, self.settings = bed, settings
        self.ports = [bed.server_port, bed.proxy.port]

    def settle(self):
        """Lets every connection of the last figure end before the next figure starts."""
        return netutil.settle(self.ports, SETTLE_S)

    def _cpu(self, subject):
        own = procstat.cpu_seconds(procstat.tree(subject.pids())) if subject.pids else None
        wineserver = procstat.cpu_seconds([subject.wine.server.pid]) if subject.wine else None
        return own, wineserver, procstat.cpu_seconds(self.bed.proxy.pids())

    def _transfer(self, subject, name, action, relayed_factor=1):
        """Runs a transfer and gives its rate with the CPU that the subject and the proxy spent."""
        started = time.monotonic()
        own0, wineserver0, proxy0 = self._cpu(subject)
        result = action()
        left = self.settle()
        own1, wineserver1, proxy1 = self._cpu(subject)
        wall = time.monotonic() - started
        relayed_gb = result["bytes"] * relayed_factor / 1e9
        values = {
            f"{name}_MBps": result["bytes"] / result["seconds"] / 1e6,
            f"{name}_proxy_cpu_s": proxy1 - proxy0,
            f"{name}_proxy_core_pct": 100 * (proxy1 - proxy0) / wall,
            f"{name}_relayed_GB": relayed_gb,
        }
        if own0 is not None:
            values[f"{name}_cpu_s"] = own1 - own0
            values[f"{name}_core_pct"] = 100 * (own1 - own0) / wall
        if wineserver0 is not None:
            # Every Winsock call of every thread goes through this one single-threaded process.
            values[f"{name}_wineserver_core_pct"] = 100 * (wineserver1 - wineserver0) / wall
        if left:
            values[f"{name}_unsettled"] = left
        return values

    def up1(self, subject):
        seconds = self.settings.seconds
        return self._transfer(subject, "up1", lambda: client.upload(subject.target, seconds))

    def down1(self, subject):
        seconds = self.settings.seconds
        return self._transfer(subject, "down1", lambda: client.download(subject.target, seconds))

    def up8(self, subject):
        s = self.settings
        return self._transfer(subject, "up8",
                              lambda: client.parallel_upload(subject.target, s.seconds, s.parallel))

    def duplex(self, subject):
        seconds = self.settings.seconds
        # Both directions carry the bytes: the forwarder relays them twice.
        return self._transfer(subject, "duplex", lambda: client.duplex(subject.target, seconds),
                              relayed_factor=2)

    def latency(self, subjects):
        """Set-up latency of every subject, their connections taken in alternating batches.

        Machine noise comes and goes within a second; batches that take turns meet it alike,
        where one long block per subject would each meet their own.
        """
        count = self.settings.latency_count
        times = {s.key: [] for s in subjects}
        failures = {s.key: 0 for s in subjects}
        # None where a subject has no such process: a limit has neither a forwarder nor Wine.
        cpu = {s.key: [None if v is None else 0.0 for v in self._cpu(s)] for s in subjects}
        for batch in range((count + LATENCY_BATCH - 1) // LATENCY_BATCH):
            size = min(LATENCY_BATCH, count - batch * LATENCY_BATCH)
            turn = batch % len(subjects)
            for subject in subjects[turn:] + subjects[:turn]:
                before = self._cpu(subject)
                result = client.latency(subject.target, size)
                self.settle()
                after = self._cpu(subject)
                for i in range(3):
                    if before[i] is not None:
                        cpu[subject.key][i] += after[i] - before[i]
                times[subject.key] += result["seconds"]
                failures[subject.key] += result["failures"]
        return {s.key: self._latency_values(sorted(times[s.key]), failures[s.key], cpu[s.key])
                for s in subjects}

    def latency_runs(self, subjects, log, label_width):
        """The latency of every subject in each of the settings' runs, the subjects starting in
        turn, each run logged as it ends: per subject, one dict of figures a run."""
        runs = self.settings.runs
        results = {s.key: [dict() for _ in range(runs)] for s in subjects}
        for run_index in range(runs):
            order = subjects[run_index % len(subjects):] + subjects[:run_index % len(subjects)]
            started = time.monotonic()
            measured = self.latency(order)
            for subject in subjects:
                results[subject.key][run_index].update(measured[subject.key])
                values = measured[subject.key]
                shown = (f"p50 {values['latency_p50_ms']:.3f} ms, p99 {values['latency_p99_ms']:.3f} ms"
                         if "latency_p50_ms" in values else f"FAILED ({values.get('latency_failures')} failures)")
                log(f"run {run_index + 1}/{runs} {subject.label:<{label_width}} {shown}")
            log(f"run {run_index + 1}/{runs} took {time.monotonic() - started:.1f} s")
        return results

    @staticmethod
    def _latency_values(times, failures, cpu):
        if not times:
            return {"latency_failures": failures}
        own, wineserver, proxy = cpu
        values = {
            "latency_p50_ms": 1000 * statistics.median(times),
            "latency_p99_ms": 1000 * times[min(len(times) - 1, int(0.99 * len(times)))],
            "setup_proxy_cpu_ms": 1000 * proxy / len(times),
        }
        if own is not None:
            values["setup_cpu_ms"] = 1000 * own / len(times)
        if wineserver is not None:
            values["setup_wineserver_cpu_ms"] = 1000 * wineserver / len(times)
        if failures:
            values["latency_failures"] = failures
        return values

    def _burst(self, subject, size, while_open):
        """A burst of connections held open together, or None when the machine, not the subject,
        refused some: the proxy ran out of ephemeral ports."""
        free = netutil.wait_for_free_ports(size * PORTS_PER_CONNECTION, PORTS_WAIT_S)
        logged = self.bed.proxy.log_size()
        ok, seen = client.burst(subject.target, size, BURST_TIMEOUT_S, while_open=while_open)
        if ok < size and self.bed.proxy.ran_out_of_ports_since(logged):
            return None, free
        return (ok, seen), free

    def concurrency(self, subject):
        best, tried = 0, {}
        # Threads while the burst is open tell whether a thread cap is what refuses the rest.
        count_threads = (lambda: procstat.threads(procstat.tree(subject.pids()))) if subject.pids else None
        for size in self.settings.concurrency_sizes:
            outcome, free = self._burst(subject, size, count_threads)
            self.settle()
            if outcome is None:
                tried[str(size)] = {"void": "the proxy ran out of ports", "free_ports": free}
                return {"concurrency_void": size, "concurrency_tried": tried}
            ok, threads = outcome
            tried[str(size)] = {"ok": ok, "threads": threads, "free_ports": free}
            if ok < size:
                break
            best = size
        return {"concurrency": best, "concurrency_tried": tried}

    def burst(self, subject):
        """A burst of connections at once: how many were served, how long until every one had its
        answer, and the forwarder's CPU for each."""
        size = self.settings.burst_size
        self.settle()
        free = netutil.wait_for_free_ports(size * PORTS_PER_CONNECTION, PORTS_WAIT_S)
        logged = self.bed.proxy.log_size()
        own0, wineserver0, _ = self._cpu(subject)
        timing = {}
        ok, _ = client.burst(subject.target, size, BURST_TIMEOUT_S, timing=timing)
        left = self.settle()
        own1, wineserver1, _ = self._cpu(subject)
        if ok < size and self.bed.proxy.ran_out_of_ports_since(logged):
            return {"burst_void": size, "burst_free_ports": free}
        values = {"burst_ok": ok, "burst_s": timing["answered_s"]}
        if own0 is not None:
            values["burst_cpu_ms"] = 1000 * (own1 - own0) / size
        if wineserver0 is not None:
            values["burst_wineserver_cpu_ms"] = 1000 * (wineserver1 - wineserver0) / size
        if left:
            values["burst_unsettled"] = left
        return values

    def memory(self, subject):
        if subject.pids is None:
            return {}
        count = self.settings.hold_count
        self.settle()
        idle = procstat.pss_kib(procstat.tree(subject.pids()))

        def while_open():
            pids = procstat.tree(subject.pids())
            return procstat.pss_kib(pids), procstat.threads(pids)

        outcome, _ = self._burst(subject, count, while_open)
        left = self.settle()
        if outcome is None:
            return {"memory_void": count}
        ok, (held, threads) = outcome
        after = procstat.pss_kib(procstat.tree(subject.pids()))
        values = {
            "pss_idle_MiB": idle / 1024,
            "pss_open_MiB": held / 1024,
            "pss_after_MiB": after / 1024,
            "threads_open": threads,
            "held_ok": ok,
        }
        if ok == count:
            values["pss_per_conn_KiB"] = (held - idle) / count
        if left:
            values["memory_unsettled"] = left
        return values


    def memory_busy(self, subject):
        """Memory while hold_count connections all move data at once: each relay's buffers at
        whatever size its load drives them to."""
        if subject.pids is None:
            return {}
        count = self.settings.hold_count
        self.settle()
        netutil.wait_for_free_ports(count * PORTS_PER_CONNECTION, PORTS_WAIT_S)

        def while_busy():
            pids = procstat.tree(subject.pids())
            return procstat.pss_kib(pids), procstat.threads(pids)

        # Long enough for every connection to be set up and flowing when the memory is read.
        ended, (held, threads) = client.busy(subject.target, count, max(3.0, self.settings.seconds), while_busy)
        left = self.settle()
        values = {"pss_busy_MiB": held / 1024, "busy_ok": ended, "threads_busy": threads}
        if left:
            values["memory_busy_unsettled"] = left
        return values


FIGURES = ["up1", "down1", "up8", "duplex", "latency", "concurrency", "burst", "memory", "memory_busy"]


def print_latency_medians(subjects, results, label_width):
    """Each subject's median over the runs of its set-up p50, with their range, and of its p99."""
    for subject in subjects:
        p50 = [v["latency_p50_ms"] for v in results[subject.key] if "latency_p50_ms" in v]
        p99 = [v["latency_p99_ms"] for v in results[subject.key] if "latency_p99_ms" in v]
        if p50:
            print(f"  {subject.label:<{label_width}} p50 {statistics.median(p50):8.3f} [{min(p50):.3f}–{max(p50):.3f}]"
                  f"   p99 {statistics.median(p99):8.3f}")
