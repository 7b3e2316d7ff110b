"""Command-line options and the two modes' sizes (full and --quick)."""
import argparse
import os
from dataclasses import dataclass

from .figures import FIGURES

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# The largest relay buffer of the default build, and the sizes a full run compares.
DEFAULT_BUFFER = 262144
FULL_BUFFERS = "65536,131072,262144,524288"


@dataclass
class Settings:
    runs: int
    seconds: float  # length of each transfer
    parallel: int  # connections in the parallel transfer
    latency_count: int
    concurrency_sizes: list
    hold_count: int  # connections held open for the memory figure
    buffers: list  # largest relay buffer of each Quillor build measured
    proxy: str
    json_path: str
    workdir: str
    quick: bool
    winsock_trace: bool
    figures: list  # which figures to measure, in the order they are measured
    against: str = None  # a git revision whose Quillor is measured beside this tree's
    log_on: bool = False  # this tree's Quillor also with "Keep a log file" ticked
    quillors_only: bool = False  # no peers and no limits: an A/B of Quillor builds alone
    control: bool = False  # the --against build twice, for the spread between two equal subjects
    burst_size: int = 1000  # connections at once in the burst figure
    ready: bool = False  # the ready connection's figures instead of the usual ones
    ready_idle_minutes: int = 12
    http: bool = False  # set-up through an HTTP proxy instead of the usual figures
    idle_keepalive_minutes: int = 0  # instead of the figures: idle CPU, keep-alive on and off
    failover: list = None  # instead of the figures: these failover scenarios ("kill", "blackhole")
    failover_seconds: float = 60.0  # each scenario's length; the first server fails at a third


def parse(argv):
    parser = argparse.ArgumentParser(
        prog="bench/run",
        description="Quillor.exe under Wine beside socat with proxychains4 and socksify, all through "
                    "one SOCKS5 server on loopback; prints a table and writes the raw numbers as JSON.")
    parser.add_argument("--quick", action="store_true", help="one short run (about a minute)")
    parser.add_argument("--runs", type=int, help="repetitions (default 3; 1 with --quick)")
    parser.add_argument("--seconds", type=float, help="length of each transfer (default 5; 1 with --quick)")
    parser.add_argument("--buffers", help=f"largest relay buffer sizes to build and measure, bytes (default "
                                          f"{FULL_BUFFERS}; {DEFAULT_BUFFER} with --quick)")
    parser.add_argument("--proxy", choices=["dante", "microsocks"], default="dante",
                        help="SOCKS5 server all subjects go through (default dante; microsocks "
                             "stalls transfers that load both directions)")
    parser.add_argument("--json", help="where to write the raw numbers (default bench/results/)")
    parser.add_argument("--workdir", default=os.path.join(REPO, "build", "bench"),
                        help="build trees, Wine prefixes and logs (default build/bench)")
    parser.add_argument("--figures", help="comma-separated figures to measure (default all: "
                                          "up1,down1,up8,duplex,latency,concurrency,burst,memory,memory_busy)")
    parser.add_argument("--against", metavar="REV",
                        help="also build Quillor at this git revision and measure it as a subject "
                             "of the same runs, for a paired A/B of the two builds")
    parser.add_argument("--log-on", action="store_true",
                        help="also measure this tree's Quillor with \"Keep a log file\" ticked, as a subject of "
                             "the same runs")
    parser.add_argument("--quillors-only", action="store_true",
                        help="measure only the Quillor subjects, none of the peers or limits: for an A/B "
                             "with --against and --log-on")
    parser.add_argument("--control", action="store_true",
                        help="with --against, measure that build twice: the ratio of the two copies is "
                             "what the machine's noise alone gives")
    parser.add_argument("--burst", type=int, metavar="N",
                        help="connections at once in the burst figure (default 1000; 200 with --quick)")
    parser.add_argument("--ready", action="store_true",
                        help="instead of the figures, set-up latency with a connection to the SOCKS "
                             "server kept ready and without, on loopback and through a relay that puts "
                             "the server 20 ms away, then the idle cost of keeping one")
    parser.add_argument("--http", action="store_true",
                        help="instead of the figures, set-up latency through Squid with a Basic login, Quillor "
                             "beside socat under proxychains4, on loopback and through a relay that puts Squid "
                             "20 ms away")
    parser.add_argument("--ready-idle-minutes", type=int, default=12,
                        help="how long --ready watches an idle Quillor (0: not at all)")
    parser.add_argument("--idle-keepalive-minutes", type=int, default=0, metavar="N",
                        help="instead of the figures, the CPU of two Quillors with 500 idle connections "
                             "each for N minutes, one with keep-alive on and one with it off")
    parser.add_argument("--failover", nargs="?", const="kill,blackhole", metavar="SCENARIOS",
                        help="instead of the figures, two Dante servers behind one mapping that takes any "
                             "server, 100 new clients a second for 60 s, the first server killed at 20 s "
                             "and started again at 40 s (kill), then the same with it black-holed "
                             "(blackhole); a comma-separated list picks some (default both)")
    parser.add_argument("--failover-seconds", type=float,
                        help="length of each failover scenario (default 60; 30 with --quick)")
    parser.add_argument("--winsock-trace", action="store_true",
                        help="instead of the figures, count Quillor's Winsock calls per MB "
                             "relayed and per set-up in a short traced run")
    args = parser.parse_args(argv)

    buffers = [int(c) for c in (args.buffers or (str(DEFAULT_BUFFER) if args.quick else FULL_BUFFERS)).split(",")]
    if any(b < 2048 or b & (b - 1) for b in buffers):
        parser.error("buffer sizes are powers of two from 2048 on")
    if DEFAULT_BUFFER not in buffers:
        buffers.insert(0, DEFAULT_BUFFER)  # the main table always shows the program's default
    chosen = list(FIGURES) if not args.figures else args.figures.split(",")
    unknown = [f for f in chosen if f not in FIGURES]
    if unknown:
        parser.error(f"unknown figures: {', '.join(unknown)}")
    if args.quick:
        settings = Settings(runs=1, seconds=1.0, parallel=8, latency_count=100,
                            concurrency_sizes=[100, 500], hold_count=200, buffers=buffers,
                            proxy=args.proxy, json_path=args.json, workdir=args.workdir,
                            quick=True, winsock_trace=args.winsock_trace, figures=chosen)
    else:
        settings = Settings(runs=3, seconds=5.0, parallel=8, latency_count=500,
                            concurrency_sizes=[100, 500, 1000, 2000], hold_count=500,
                            buffers=buffers, proxy=args.proxy, json_path=args.json,
                            workdir=args.workdir, quick=False, winsock_trace=args.winsock_trace,
                            figures=chosen)
    settings.against = args.against
    settings.log_on = args.log_on
    settings.quillors_only = args.quillors_only
    settings.control = args.control
    settings.burst_size = args.burst or (200 if args.quick else 1000)
    settings.ready = args.ready
    settings.ready_idle_minutes = max(0, args.ready_idle_minutes)
    settings.http = args.http
    settings.idle_keepalive_minutes = max(0, args.idle_keepalive_minutes)
    if (args.ready or args.http) and not args.quick:
        settings.latency_count = 200
    if args.failover:
        settings.failover = args.failover.split(",")
        if any(how not in ("kill", "blackhole") for how in settings.failover):
            parser.error("failover scenarios are kill and blackhole")
        settings.failover_seconds = max(6.0, args.failover_seconds or (30.0 if args.quick else 60.0))
    if args.runs is not None:
        settings.runs = max(1, args.runs)
    if args.seconds is not None:
        settings.seconds = max(0.2, args.seconds)
    return settings
