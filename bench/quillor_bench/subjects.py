"""What is compared: Quillor builds, the peers, and the two limits, each with the processes it costs."""
import os
import sys
from dataclasses import dataclass, field
from typing import Callable, Optional

from . import client, netutil, peers, procstat
from .client import Target
from .wine import WineEnv

SERVER_SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "servers.py")
# Buffer variants answer the buffer-size question; set-up and concurrency do not depend on it.
VARIANT_FIGURES = {"up1", "down1", "up8", "duplex", "memory", "memory_busy"}


@dataclass
class Subject:
    key: str
    label: str
    role: str  # "quillor", "peer" or "limit"
    target: Target
    # The processes whose CPU and memory count; their descendants count with them.
    pids: Optional[Callable[[], list]] = None
    chunk: Optional[int] = None  # the build's largest relay buffer
    figures: Optional[set] = None  # None: every figure
    wine: Optional[WineEnv] = None
    notes: list = field(default_factory=list)

    def runs(self, figure):
        return self.figures is None or figure in self.figures


class Bed:
    """The local server, the SOCKS5 server and every subject, started once for the whole run."""

    def __init__(self, group, workdir, display, proxy, settings, prefix_root):
        self.group, self.workdir, self.display = group, workdir, display
        # Prefixes outlive a run: setting one up costs Wine several seconds.
        self.prefix_root = prefix_root
        self.proxy, self.settings = proxy, settings
        self.server_port = netutil.free_port()
        self.server = group.start("servers", [sys.executable, SERVER_SCRIPT, str(self.server_port)])
        netutil.wait_listening(self.server_port, 15, "local server", alive=lambda: self.server.poll() is None)
        self.subjects = []
        self.wine_envs = []

    def add_quillor(self, exe, chunk, winedebug=None, key=None, label=None, proxy_port=None, extra_values=(),
                    default=False):
        """chunk: the build's largest relay buffer; default: the tree's own size, the main subject."""
        name = key or str(chunk)
        prefix = os.path.join(self.prefix_root, f"prefix-{name}")
        env = WineEnv(self.group, prefix, self.display, f"wine-{name}", trace_server=winedebug is not None)
        self.wine_envs.append(env)
        env.start()
        local_port = netutil.free_port()
        env.start_quillor(exe, proxy_port or self.proxy.port, [(netutil.LOOPBACK, self.server_port, local_port)],
                          winedebug=winedebug, extra_values=extra_values)
        subject = Subject(
            key=key or ("quillor" if default else f"quillor-{chunk}"),
            label=label or ("Quillor" if default else f"Quillor, buffers to {chunk // 1024}K"),
            role="base" if key else "quillor", target=Target("forward", local_port, self.server_port),
            pids=env.pids, chunk=chunk, figures=None if default or key else VARIANT_FIGURES, wine=env,
            notes=["CPU and memory: the Wine process plus its wineserver"])
        self.subjects.append(subject)
        return subject

    def add_peers(self):
        for key, label, starter in (("proxychains", "socat+proxychains4", peers.start_proxychains),
                                    ("socksify", "socat+socksify", peers.start_socksify)):
            port = netutil.free_port()
            proc = starter(self.group, self.workdir, port, self.server_port, self.proxy.port)
            self.subjects.append(Subject(
                key=key, label=label, role="peer", target=Target("forward", port, self.server_port),
                # socat forks one child per connection: the parent and its children count.
                pids=lambda pid=proc.pid: [pid],
                notes=["CPU and memory: socat and its forked children"]))

    def add_limits(self):
        self.subjects.append(Subject(
            key="socks-client", label="SOCKS client (limit)", role="limit",
            target=Target("socks", self.proxy.port, self.server_port),
            notes=["the bench's client speaks SOCKS5 to the server itself: no forwarder"]))
        self.subjects.append(Subject(
            key="direct", label="direct (limit)", role="limit",
            target=Target("direct", self.server_port, self.server_port),
            notes=["no proxy, no forwarder"]))

    def verify_through_proxy(self, subject, count=10):
        """Fails loudly unless each connection reaches the SOCKS port and none bypasses it."""
        before = netutil.established_at(self.proxy.port)

        def look():
            at_proxy = netutil.established_at(self.proxy.port) - before
            into_server = [s.inode for s in netutil.tcp_sockets()
                           if s.remote_port == self.server_port and s.state == netutil.ESTABLISHED]
            proxy_inodes = procstat.socket_inodes(self.proxy.pids())
            bypassing = sum(1 for inode in into_server if inode not in proxy_inodes)
            return at_proxy, bypassing

        ok, (at_proxy, bypassing) = client.burst(subject.target, count, 30, while_open=look)
        if ok != count or at_proxy < count or bypassing:
            raise RuntimeError(
                f"{subject.label} does not go through the SOCKS5 server: of {count} connections "
                f"{ok} worked, {at_proxy} reached the SOCKS port, {bypassing} reached the server "
                f"from elsewhere")
        return {"connections": count, "at_socks_port": at_proxy, "bypassing": bypassing}

    def stop(self):
        for env in self.wine_envs:
            try:
                env.stop()
            except Exception as error:
                print(f"bench: stopping a Wine prefix failed: {error}")
