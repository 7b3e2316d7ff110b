"""Starts the bench's own processes, remembers their PIDs and ends exactly those, newest first."""
import os
import signal
import subprocess
import time

from . import procstat


class StartError(RuntimeError):
    """A helper process did not come up."""


class ProcessGroup:
    """Every process the bench starts goes through here, so cleanup can end them by PID."""

    def __init__(self, log_dir):
        self.log_dir = log_dir
        self.started = []  # (name, Popen), in start order

    def start(self, name, argv, env=None, stdout_name=None, pass_fds=()):
        log = open(os.path.join(self.log_dir, stdout_name or f"{name}.log"), "ab")
        try:
            proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=log,
                                    stderr=subprocess.STDOUT, pass_fds=pass_fds)
        finally:
            log.close()
        self.started.append((name, proc))
        return proc

    def run(self, name, argv, env=None, timeout=120):
        """Runs a short command to its end, logging its output; raises when it fails."""
        log_path = os.path.join(self.log_dir, f"{name}.log")
        with open(log_path, "ab") as log:
            proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=log,
                                    stderr=subprocess.STDOUT)
            self.started.append((name, proc))
            try:
                code = proc.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                self.stop(proc)
                raise StartError(f"{name} did not finish within {timeout} s (log: {log_path})")
        if code != 0:
            raise StartError(f"{name} failed with status {code} (log: {log_path})")

    def stop(self, proc, grace=5.0):
        """Ends one process we started, and its descendants that are still ours, by PID."""
        if proc.poll() is not None:
            self._forget(proc)
            return
        # Forking servers leave children that serve open connections; they are ours too.
        descendants = procstat.descendants(proc.pid)
        _signal(proc.pid, signal.SIGTERM)
        try:
            proc.wait(timeout=grace)
        except subprocess.TimeoutExpired:
            _signal(proc.pid, signal.SIGKILL)
            proc.wait(timeout=grace)
        for pid in descendants:
            end_pid(pid, grace)
        self._forget(proc)

    def stop_all(self):
        for _, proc in reversed(list(self.started)):
            try:
                self.stop(proc)
            except Exception as error:  # cleanup goes on for the others
                print(f"bench: could not stop PID {proc.pid}: {error}")

    def _forget(self, proc):
        self.started = [(n, p) for n, p in self.started if p is not proc]


def _signal(pid, sig):
    try:
        os.kill(pid, sig)
    except ProcessLookupError:
        pass


def end_pid(pid, grace):
    """Ends a process that is not our direct child (so it cannot be waited for)."""
    _signal(pid, signal.SIGTERM)
    deadline = time.monotonic() + grace
    while time.monotonic() < deadline:
        if not procstat.alive(pid):
            return
        time.sleep(0.05)
    _signal(pid, signal.SIGKILL)
