"""The bench's own X display, Wine prefixes and Wine servers, and Quillor.exe started in one."""
import os
import select
import shutil
import struct

from . import netutil, procstat
from .processes import end_pid


def start_display(group):
    """An Xvfb of our own; gives its DISPLAY."""
    read_end, write_end = os.pipe()
    try:
        group.start("xvfb", ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
                             "-nolisten", "tcp"], pass_fds=(write_end,))
        os.close(write_end)
        write_end = None
        ready, _, _ = select.select([read_end], [], [], 20)
        number = os.read(read_end, 64).decode().strip() if ready else ""
    finally:
        os.close(read_end)
        if write_end is not None:
            os.close(write_end)
    if not number:
        raise RuntimeError("Xvfb did not report its display")
    return f":{number.splitlines()[0]}"


def _server_binary():
    for candidate in ("/usr/lib/wine/wineserver64", "/usr/lib/wine/wineserver32"):
        if os.access(candidate, os.X_OK):
            return candidate
    return shutil.which("wineserver")


def savedata_hex(mappings):
    """Registry bytes of the saved list: per mapping, u16 length, address, u16 remote, u16 local."""
    blob = b""
    for address, remote_port, local_port in mappings:
        text = address.encode("ascii")
        blob += struct.pack("<H", len(text)) + text + struct.pack("<HH", remote_port, local_port)
    return blob.hex()


class WineEnv:
    """One prefix with a persistent server of its own, so that exactly that server can be ended."""

    def __init__(self, group, prefix, display, log_name, trace_server=False):
        self.group = group
        self.trace_server = trace_server
        self.prefix = prefix
        self.log_name = log_name
        self.env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=", DISPLAY=display)
        self.server = None
        self.quillor = None

    def start(self):
        os.makedirs(self.prefix, exist_ok=True)
        # -d1 makes the server log every request with the requesting thread's id.
        argv = [_server_binary(), "-f", "-p"] + (["-d1"] if self.trace_server else [])
        self.server = self.group.start(f"{self.log_name}-wineserver", argv, env=self.env)
        if not os.path.exists(os.path.join(self.prefix, "system.reg")):
            self.group.run(f"{self.log_name}-wineboot", ["wineboot", "-i"], env=self.env, timeout=180)
        # A crash must end the program, not wait in a dialog nobody sees.
        self.reg_add(r"HKCU\Software\Wine\WineDbg", "ShowCrashDialog", "REG_DWORD", "0")

    def reg_add(self, key, name, kind, data):
        self.group.run(f"{self.log_name}-reg", ["wine", "reg", "add", key, "/v", name, "/t", kind,
                                                "/d", data, "/f"], env=self.env, timeout=60)

    def start_quillor(self, exe, proxy_port, mappings, winedebug=None, extra_values=()):
        key = r"HKCU\Software\Quillor"
        self.reg_add(key, "socks_addr", "REG_SZ", netutil.LOOPBACK)
        self.reg_add(key, "socks_port", "REG_DWORD", str(proxy_port))
        self.reg_add(key, "savedata", "REG_BINARY", savedata_hex(mappings))
        # Further settings, as (name, type, data), such as a box the user ticked.
        for name, kind, data in extra_values:
            self.reg_add(key, name, kind, data)
        env = dict(self.env, WINEDEBUG=winedebug) if winedebug else self.env
        # Wine keeps the Unix PID for the Windows process, so this PID is Quillor's own.
        self.quillor = self.group.start(f"{self.log_name}-quillor", ["wine", exe], env=env)
        for _, _, local_port in mappings:
            netutil.wait_listening(local_port, 60, f"Quillor ({self.log_name})",
                                   alive=lambda: self.quillor.poll() is None)
        return self.quillor

    def pids(self):
        """What Quillor costs: its own process plus the Wine server every Winsock call goes through."""
        return [self.quillor.pid, self.server.pid]

    def stop(self):
        # Wine's helper processes in this prefix (explorer, services) should end with its server;
        # one that hangs on is ended by PID, found by this prefix's path, which is ours alone.
        helpers = set(self._prefix_processes())
        if self.quillor is not None:
            self.group.stop(self.quillor)
        if self.server is not None:
            self.group.stop(self.server)
        helpers.update(self._prefix_processes())
        for pid in helpers:
            if procstat.alive(pid):
                end_pid(pid, 5.0)

    def _prefix_processes(self):
        if self.server is None:
            return []
        entry = f"WINEPREFIX={self.prefix}".encode()
        own = {os.getpid(), self.server.pid} | ({self.quillor.pid} if self.quillor else set())
        return [int(e) for e in os.listdir("/proc")
                if e.isdigit() and int(e) not in own and procstat.environ_has(int(e), entry)]
