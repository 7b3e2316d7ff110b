"""Reads CPU time, proportional memory (PSS), threads and children of processes from /proc."""
import os

TICKS = os.sysconf("SC_CLK_TCK")


def _stat_fields(pid):
    with open(f"/proc/{pid}/stat") as f:
        text = f.read()
    # The command name may hold spaces and parentheses; the fields follow its last ')'.
    return text[text.rindex(")") + 2:].split()


def _task_files(pid, name, mode="r"):
    """Yields the contents of /proc/PID/task/TID/name for each thread that can still be read."""
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except (FileNotFoundError, ProcessLookupError):
        return
    for tid in tasks:
        try:
            with open(f"/proc/{pid}/task/{tid}/{name}", mode) as f:
                yield f.read()
        except OSError:
            continue


def alive(pid):
    """Whether any thread of the process still runs: a leader that has exited shows as a zombie
    while its other threads go on, and a signal to the process still reaches those."""
    return any(text[text.rindex(")") + 2:].split()[0] not in ("Z", "X") for text in _task_files(pid, "stat"))


def environ_has(pid, entry):
    """Whether the process's environment holds entry; read through any thread that still lives."""
    for data in _task_files(pid, "environ", "rb"):
        return entry in data.split(b"\0")
    return False
    for tid in tasks:
        try:
            with open(f"/proc/{pid}/task/{tid}/environ", "rb") as f:
                return entry in f.read().split(b"\0")
        except OSError:
            continue
    return False


def children(pid):
    found = []
    try:
        for tid in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{tid}/children") as f:
                found.extend(int(c) for c in f.read().split())
    except (FileNotFoundError, ProcessLookupError):
        pass
    return found


def descendants(pid, limit=100000):
    found, queue = [], [pid]
    while queue and len(found) < limit:
        for child in children(queue.pop()):
            found.append(child)
            queue.append(child)
    return found


def tree(pids):
    """The given processes and all their descendants."""
    result = []
    for pid in pids:
        result.append(pid)
        result.extend(descendants(pid))
    return result


def cpu_seconds(pids):
    """utime+stime of each process, plus what its children that have ended used (cutime+cstime).

    Live descendants are counted by the caller passing tree(pids): a child counted live in one
    reading is counted in its parent's cutime once reaped, so differences stay right.
    """
    total = 0
    for pid in pids:
        try:
            fields = _stat_fields(pid)
        except (FileNotFoundError, ProcessLookupError):
            continue
        # Fields 14 to 17 of stat: utime, stime, cutime, cstime (index 11..14 after the name).
        total += sum(int(v) for v in fields[11:15])
    return total / TICKS


def _sum_line(pids, name, key):
    """Adds up the number on the 'key' line of /proc/PID/name over the pids that still exist."""
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/{name}") as f:
                for line in f:
                    if line.startswith(key):
                        total += int(line.split()[1])
                        break
        except (FileNotFoundError, ProcessLookupError, PermissionError):
            continue
    return total


def pss_kib(pids):
    return _sum_line(pids, "smaps_rollup", "Pss:")


def threads(pids):
    return _sum_line(pids, "status", "Threads:")


def socket_inodes(pids):
    """Inode numbers of the sockets the processes hold."""
    inodes = set()
    for pid in pids:
        try:
            fds = os.listdir(f"/proc/{pid}/fd")
        except (FileNotFoundError, ProcessLookupError, PermissionError):
            continue
        for fd in fds:
            try:
                target = os.readlink(f"/proc/{pid}/fd/{fd}")
            except OSError:
                continue
            if target.startswith("socket:["):
                inodes.add(int(target[8:-1]))
    return inodes
