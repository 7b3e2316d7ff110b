"""bench/run --http: set-up latency through Squid with a Basic login, Quillor as an HTTP proxy's
client beside socat under proxychains4 with the same Squid, on loopback and through a relay that
puts Squid a round trip away."""
import json
import os
import secrets
import shutil
import statistics
import subprocess
import sys

from . import build, figures, netutil, options, procstat, wine
from .client import Target
from .ready import FAR_DELAY_MS, start_relay
from .subjects import Bed, Subject

SEAL_SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "seal.c")
USER = "bench"


class Squid:
    """Squid asking every client for Basic, towards loopback only."""

    def __init__(self, group, workdir):
        self.dir = os.path.join(workdir, "squid")
        os.makedirs(self.dir, exist_ok=True)
        self.password = secrets.token_urlsafe(12)
        subprocess.run(["htpasswd", "-b", "-c", os.path.join(self.dir, "passwd"), USER, self.password],
                       check=True, capture_output=True)
        self.port = netutil.free_port()
        self.name = "squid"
        with open(os.path.join(self.dir, "squid.conf"), "w") as f:
            f.write(f"""http_port {netutil.LOOPBACK}:{self.port}
pid_filename {self.dir}/squid.pid
cache deny all
cache_dir null /tmp
access_log none
cache_log {self.dir}/cache.log
cache_store_log none
coredump_dir {self.dir}
dns_nameservers 127.0.0.1
pinger_enable off
shutdown_lifetime 0 seconds
auth_param basic program /usr/lib/squid/basic_ncsa_auth {self.dir}/passwd
acl authed proxy_auth REQUIRED
acl CONNECT method CONNECT
acl loop dst 127.0.0.0/8
http_access deny !authed
http_access allow CONNECT loop
http_access deny all
""")
        shutil.chown(self.dir, user="proxy")
        for entry in os.listdir(self.dir):
            shutil.chown(os.path.join(self.dir, entry), user="proxy")
        self.proc = group.start("squid", ["squid", "-f", os.path.join(self.dir, "squid.conf"), "-N"])
        netutil.wait_listening(self.port, 30, "squid", alive=lambda: self.proc.poll() is None)

    def pids(self):
        return procstat.tree([self.proc.pid])


def sealed_password(group, env, workdir, password):
    """The password as Quillor stores it, sealed in the prefix it runs in."""
    exe = os.path.join(workdir, "seal.exe")
    if not os.path.exists(exe):
        group.run("seal-build", ["i686-w64-mingw32-gcc", "-O2", "-o", exe, SEAL_SOURCE, "-lcrypt32"], timeout=120)
    out = subprocess.run(["wine", exe, password], env=env.env, capture_output=True, text=True, timeout=120)
    if out.returncode != 0 or not out.stdout.strip():
        raise RuntimeError(f"sealing the bench's password failed: {out.stderr[-400:]}")
    return out.stdout.strip().splitlines()[-1]


def add_quillor(bed, exe, squid, proxy_port, key, label, at_once):
    """Quillor whose one server is the HTTP proxy at proxy_port, with the bench's Basic login."""
    server = {"name": "squid", "address": netutil.LOOPBACK, "port": proxy_port, "user": USER, "remote_dns": False,
              "ready_connection": False, "kind": "http"}
    if at_once:
        server["login_at_once"] = True
    stored = json.dumps({"version": 2, "servers": [server], "pinned": ""}).encode()
    prefix = os.path.join(bed.prefix_root, f"prefix-{key}")
    env = wine.WineEnv(bed.group, prefix, bed.display, f"wine-{key}")
    bed.wine_envs.append(env)
    env.start()
    values = [("socks_user", "REG_SZ", USER),
              ("socks_password", "REG_BINARY", sealed_password(bed.group, env, bed.workdir, squid.password)),
              ("socks_servers", "REG_BINARY", stored.hex())]
    local_port = netutil.free_port()
    env.start_quillor(exe, proxy_port, [(netutil.LOOPBACK, bed.server_port, local_port)], extra_values=values)
    subject = Subject(key=key, label=label, role="base", target=Target("forward", local_port, bed.server_port),
                      pids=env.pids, wine=env, notes=["CPU and memory: the Wine process plus its wineserver"])
    bed.subjects.append(subject)
    return subject


def add_proxychains(bed, workdir, squid, proxy_port, key, label):
    conf = os.path.join(workdir, f"proxychains-{key}.conf")
    with open(conf, "w") as f:
        f.write(f"strict_chain\ntcp_read_time_out 15000\ntcp_connect_time_out 8000\n"
                f"[ProxyList]\nhttp {netutil.LOOPBACK} {proxy_port} {USER} {squid.password}\n")
    port = netutil.free_port()
    argv = ["proxychains4", "-q", "-f", conf, "socat",
            f"TCP-LISTEN:{port},bind={netutil.LOOPBACK},fork,reuseaddr,backlog=1024",
            f"TCP:{netutil.LOOPBACK}:{bed.server_port}"]
    proc = bed.group.start(f"socat-proxychains-{key}", argv)
    netutil.wait_listening(port, 15, "socat under proxychains4", alive=lambda: proc.poll() is None)
    subject = Subject(key=key, label=label, role="peer", target=Target("forward", port, bed.server_port),
                      pids=lambda pid=proc.pid: [pid])
    bed.subjects.append(subject)
    return subject


def run(settings, group, rundir, log):
    exe = build.build_quillor(group, options.REPO, settings.workdir)
    base = None
    if settings.against:
        base = build.build_quillor_at(group, options.REPO, settings.workdir, settings.against)
    display = wine.start_display(group)
    squid = Squid(group, rundir)
    far_port, _ = start_relay(group, rundir, "relay-far", squid.port, FAR_DELAY_MS)
    bed = Bed(group, rundir, display, squid, settings, prefix_root=os.path.join(settings.workdir, "wine"))
    try:
        subjects = []
        for where, port, suffix in (("loopback", squid.port, ""), ("far", far_port, "-far")):
            shown = "" if where == "loopback" else ", far"
            subjects.append(add_quillor(bed, exe, squid, port, "quillor-at-once" + suffix,
                                        "Quillor, Basic at once" + shown, True))
            subjects.append(add_quillor(bed, exe, squid, port, "quillor-after-407" + suffix,
                                        "Quillor, Basic after 407" + shown, False))
            subjects.append(add_proxychains(bed, rundir, squid, port, "proxychains" + suffix,
                                            "socat+proxychains4" + shown))
        measurer = figures.Measurer(bed, settings)
        measurer.ports = [bed.server_port]
        results = measurer.latency_runs(subjects, log, 36)

        print(f"\nSet-up latency through Squid with Basic (connect, 1 byte echoed, close), {settings.latency_count} "
              f"sequential per subject per run, {settings.runs} run(s), subjects in turns; median of the runs' "
              f"p50 [min–max], ms:\n")
        figures.print_latency_medians(subjects, results, 38)
        print(f"\nPaired within each run (through the relay each way is delayed {FAR_DELAY_MS} ms); goal on the "
              f"far path: Quillor, Basic at once, at most the peer's p50:")
        for suffix, where in (("", "loopback"), ("-far", "far")):
            for mine in ("quillor-at-once", "quillor-after-407"):
                ratios = []
                for run_index in range(settings.runs):
                    a = results[mine + suffix][run_index].get("latency_p50_ms")
                    b = results["proxychains" + suffix][run_index].get("latency_p50_ms")
                    if a and b:
                        ratios.append(a / b)
                if ratios:
                    print(f"  {where:<8} {mine:<18} / proxychains4 p50: median {statistics.median(ratios):.3f} "
                          f"[{min(ratios):.3f}–{max(ratios):.3f}] over {len(ratios)} run(s)")
        return 0
    finally:
        bed.stop()
