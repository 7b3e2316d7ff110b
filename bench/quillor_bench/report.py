"""Turns the per-run numbers into medians with min and max, the two tables, and the JSON record."""
import json
import statistics

TRANSFERS = ["up1", "down1", "up8", "duplex"]

# (key, row label, what is better: "high" or "low")
def rows(settings):
    return [
        ("up1_MBps", "throughput, 1 connection up, MB/s", "high"),
        ("down1_MBps", "throughput, 1 connection down, MB/s", "high"),
        ("up8_MBps", f"throughput, {settings.parallel} connections up, MB/s", "high"),
        ("duplex_MBps", "full duplex via echo, each way, MB/s (sha1 checked)", "high"),
        ("latency_p50_ms", f"set-up latency p50, ms ({settings.latency_count} sequential)", "low"),
        ("latency_p99_ms", f"set-up latency p99, ms ({settings.latency_count} sequential)", "low"),
        ("setup_cpu_ms", "forwarder CPU per connection set-up, ms", "low"),
        ("setup_wineserver_cpu_ms", "  of which wineserver, ms", "low"),
        ("setup_proxy_cpu_ms", "SOCKS server CPU per connection set-up, ms", "low"),
        ("concurrency", "concurrency: largest burst all served (of "
         + "/".join(str(s) for s in settings.concurrency_sizes) + ")", "high"),
        ("burst_ok", f"burst of {settings.burst_size}: connections served", "high"),
        ("burst_s", f"burst of {settings.burst_size}: until every one had its answer, s", "low"),
        ("burst_cpu_ms", f"burst of {settings.burst_size}: forwarder CPU per connection, ms", "low"),
        ("burst_wineserver_cpu_ms", "  of which wineserver, ms", "low"),
        ("pss_start_MiB", "memory PSS just after start, MiB", "low"),
        ("pss_idle_MiB", "memory PSS idle (after the bursts above), MiB", "low"),
        ("pss_open_MiB", f"memory PSS, {settings.hold_count} connections open, MiB", "low"),
        ("pss_after_MiB", "memory PSS after they closed, MiB", "low"),
        ("pss_per_conn_KiB", "memory per open connection, KiB", "low"),
        ("pss_busy_MiB", f"memory PSS, {settings.hold_count} connections all downloading, MiB", "low"),
        ("busy_ok", f"  of the {settings.hold_count}, downloads that ran to their end", "high"),
        ("threads_open", f"threads+processes, {settings.hold_count} open", "low"),
        ("cpu_s_per_GB", "forwarder CPU s per GB relayed", "low"),
        ("proxy_cpu_s_per_GB", "SOCKS server CPU s per GB relayed", "low"),
        ("up1_core_pct", "forwarder CPU, % of a core, 1 connection up", "low"),
        ("up1_wineserver_core_pct", "  of which wineserver, 1 connection up", "low"),
        ("up8_core_pct", f"forwarder CPU, % of a core, {settings.parallel} connections up", "low"),
        ("up8_wineserver_core_pct", f"  of which wineserver, {settings.parallel} connections up", "low"),
        ("up1_proxy_core_pct", "SOCKS server CPU, % of a core, 1 connection up", "low"),
        ("up8_proxy_core_pct", f"SOCKS server CPU, % of a core, {settings.parallel} connections up", "low"),
    ]


def derive(values):
    """CPU per GB over all of a run's transfers, for the subject and for the SOCKS server."""
    relayed = sum(values.get(f"{t}_relayed_GB", 0) for t in TRANSFERS)
    if relayed <= 0:
        return
    if all(f"{t}_cpu_s" in values for t in TRANSFERS if f"{t}_relayed_GB" in values):
        values["cpu_s_per_GB"] = sum(values.get(f"{t}_cpu_s", 0) for t in TRANSFERS) / relayed
    values["proxy_cpu_s_per_GB"] = sum(values.get(f"{t}_proxy_cpu_s", 0) for t in TRANSFERS) / relayed


def summary(per_run, key):
    """Median, min and max over the runs that gave a number; None when none did."""
    numbers = [v[key] for v in per_run if isinstance(v.get(key), (int, float))]
    if not numbers:
        return None
    return {"median": statistics.median(numbers), "min": min(numbers), "max": max(numbers),
            "n": len(numbers)}


def _num(x):
    if x >= 100:
        return f"{x:.0f}"
    if x >= 10:
        return f"{x:.1f}"
    if x >= 1:
        return f"{x:.2f}"
    return f"{x:.3f}"


def cell(s, failed):
    if s is None:
        return "FAIL" if failed else "—"
    text = _num(s["median"])
    if s["n"] > 1:
        text += f" [{_num(s['min'])}–{_num(s['max'])}]"
    if failed:
        text += " !"
    return text


def _ratio(q, other, better):
    if q is None or other is None or other["median"] == 0:
        return "—"
    return f"{q['median'] / other['median']:.2f}"


def _best(candidates, better):
    present = [c for c in candidates if c is not None]
    if not present:
        return None
    pick = max if better == "high" else min
    return pick(present, key=lambda s: s["median"])


def _table(header, body):
    widths = [max(len(str(r[i])) for r in [header] + body) for i in range(len(header))]
    line = lambda r: "  ".join(str(c).ljust(w) if i == 0 else str(c).rjust(w)
                               for i, (c, w) in enumerate(zip(r, widths)))
    return "\n".join([line(header), line(["-" * w for w in widths])] + [line(r) for r in body])


def main_table(settings, subjects, results, failures):
    shown = [s for s in subjects
             if s.key in ("quillor", "quillor-log", "quillor-base", "quillor-control", "proxychains", "socksify",
                          "socks-client", "direct")]
    header = ["figure"] + [s.label for s in shown] + ["Q/best peer", "Q/SOCKS client"]
    body = []
    for key, label, better in rows(settings):
        stats = {s.key: summary(results[s.key], key) for s in shown}
        if all(v is None for v in stats.values()) and not any(failures[s.key].get(key) for s in shown):
            continue
        peer = _best([stats.get("proxychains"), stats.get("socksify")], better)
        body.append([label] + [cell(stats[s.key], failures[s.key].get(key)) for s in shown]
                    + [_ratio(stats.get("quillor"), peer, better),
                       _ratio(stats.get("quillor"), stats.get("socks-client"), better)])
    return _table(header, body)


def paired_latency(results):
    """Quillor / best peer within each run, where the subjects took turns in the same seconds.

    Across runs the machine drifts by more than the subjects differ; the ratio of each run's
    own figures leaves that drift out, which the ratio of the medians over all runs does not.
    """
    lines = []
    for key, label in (("latency_p50_ms", "p50"), ("latency_p99_ms", "p99")):
        ratios = []
        for run, values in enumerate(results.get("quillor", [])):
            peers = [results[p][run].get(key) for p in ("proxychains", "socksify") if p in results]
            peers = [v for v in peers if isinstance(v, (int, float)) and v > 0]
            if isinstance(values.get(key), (int, float)) and peers:
                ratios.append(values[key] / min(peers))
        if ratios:
            lines.append(f"set-up latency {label}, Quillor / best peer within each run: "
                         f"median {statistics.median(ratios):.3f} [{min(ratios):.3f}–{max(ratios):.3f}] "
                         f"over {len(ratios)} run(s)")
    return "\n".join(lines)


def _paired(results, key, subject):
    """The subject's figure / the other revision's, for each run where both have it."""
    ratios = []
    for values, base in zip(results.get(subject, []), results["quillor-base"]):
        if isinstance(values.get(key), (int, float)) and isinstance(base.get(key), (int, float)) and base[key]:
            ratios.append(values[key] / base[key])
    return ratios


def paired_against(settings, results):
    """This tree's Quillor (and, measured too, the same with its log on, and the other revision's
    second copy) / the other revision's, figure by figure within each run.

    The builds were subjects of the same runs and took their turns in the same seconds, so each
    run's ratio leaves out the drift between runs; the second copy's ratio is what noise alone gives.
    """
    if "quillor-base" not in results:
        return ""
    compared = [key for key in ("quillor", "quillor-log", "quillor-control") if key in results]
    names = {"quillor": "log off" if "quillor-log" in results else "", "quillor-log": "log on",
             "quillor-control": "A/A"}
    header = ["figure"]
    for key in compared:
        header += [f"{names[key]} median".strip(), f"{names[key]} range".strip()]
    header += ["runs", "better is"]
    body = []
    for key, label, better in rows(settings):
        cells, runs = [], 0
        for subject in compared:
            ratios = _paired(results, key, subject)
            runs = max(runs, len(ratios))
            cells += ([f"{statistics.median(ratios):.3f}", f"{min(ratios):.3f}–{max(ratios):.3f}"] if ratios
                      else ["—", "—"])
        if runs:
            body.append([label] + cells + [str(runs), "higher" if better == "high" else "lower"])
    if not body:
        return ""
    return (f"Quillor / Quillor at {settings.against}, paired within each run:\n"
            + _table(header, body))


CHUNK_COLUMNS = [("up1_MBps", "1 up MB/s", "high"), ("down1_MBps", "1 down MB/s", "high"),
                 ("up8_MBps", "8 up MB/s", "high"), ("duplex_MBps", "duplex MB/s", "high"),
                 ("cpu_s_per_GB", "CPU s/GB", "low"), ("pss_per_conn_KiB", "KiB/conn", "low"),
                 ("pss_busy_MiB", "busy MiB", "low")]


def chunk_tables(subjects, results, failures):
    variants = sorted((s for s in subjects if s.role == "quillor"), key=lambda s: s.chunk)
    if len(variants) < 2:
        return ""  # one build: the main table says it all
    measured = any(summary(results[v.key], key) is not None for v in variants for key, _, _ in CHUNK_COLUMNS)
    if not measured:
        return ""  # no figure of the table was chosen
    values = [["largest buffer"] + [c[1] for c in CHUNK_COLUMNS]]
    ratios = [["largest buffer"] + [f"{c[1].split(' MB/s')[0]} /peer /limit" for c in CHUNK_COLUMNS]]
    for v in variants:
        row, ratio_row = [str(v.chunk)], [str(v.chunk)]
        for key, _, better in CHUNK_COLUMNS:
            q = summary(results[v.key], key)
            row.append(cell(q, failures[v.key].get(key)))
            peer = _best([summary(results[p], key) for p in ("proxychains", "socksify") if p in results], better)
            limit = summary(results["socks-client"], key) if "socks-client" in results else None
            ratio_row.append(f"{_ratio(q, peer, better)} {_ratio(q, limit, better)}")
        values.append(row)
        ratios.append(ratio_row)
    return _table(values[0], values[1:]) + "\n\nRatios, Quillor variant / best peer and / SOCKS client:\n" \
        + _table(ratios[0], ratios[1:])


def write_json(path, record):
    with open(path, "w") as f:
        json.dump(record, f, indent=1, sort_keys=True)
