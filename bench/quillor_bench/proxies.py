"""The SOCKS5 server every subject goes through: Dante by default, microsocks as an option."""
import os
from dataclasses import dataclass

from . import netutil, procstat


@dataclass
class Proxy:
    name: str
    port: int
    proc: object
    log_path: str = None  # where the server logs what it refused, where it has such a log

    def ran_out_of_ports_since(self, offset):
        """Whether the server logged, after offset, that it found no free port to bind."""
        if not self.log_path or not os.path.exists(self.log_path):
            return False
        with open(self.log_path, "rb") as f:
            f.seek(offset)
            return b"bindexternaladdr" in f.read()

    def log_size(self):
        return os.path.getsize(self.log_path) if self.log_path and os.path.exists(self.log_path) else 0

    def pids(self):
        # Dante serves from child processes of the one started; they count as the proxy.
        return procstat.tree([self.proc.pid])


def _dante_config(path, port, log_path, external):
    with open(path, "w") as f:
        f.write(f"""logoutput: {log_path}
internal: 127.0.0.1 port = {port}
external: {external}
clientmethod: none
socksmethod: none
user.unprivileged: nobody
client pass {{ from: 127.0.0.0/8 to: 127.0.0.0/8 }}
socks pass {{ from: 127.0.0.0/8 to: 127.0.0.0/8 }}
""")


def start(kind, group, workdir, name=None, port=None, external=netutil.LOOPBACK):
    """name: for the config and log files, where one run has several; port: a given one, as for a
    server started again where it was; external: the address it connects to remotes from."""
    port = port or netutil.free_port()
    log_path = None
    if kind == "dante":
        name = name or "danted"
        conf = os.path.join(workdir, f"{name}.conf")
        log_path = os.path.join(workdir, f"{name}-server.log")
        _dante_config(conf, port, log_path, external)
        # In the foreground, so the PID remembered is the server's own.
        proc = group.start(name, ["danted", "-f", conf, "-N", "1"])
    elif kind == "microsocks":
        proc = group.start("microsocks", ["microsocks", "-i", netutil.LOOPBACK, "-p", str(port)])
    else:
        raise ValueError(f"unknown SOCKS5 server {kind}")
    netutil.wait_listening(port, 15, kind, alive=lambda: proc.poll() is None)
    return Proxy(kind, port, proc, log_path)
