"""Builds Quillor.exe as it ships (Release) with the mingw-w64 toolchain, one build tree per largest relay
buffer."""
import os
import shutil
import subprocess


def build_quillor(group, root, build_root, size=None):
    """size: the largest relay buffer, in bytes; None builds the tree's own default."""
    name = "default" if size is None else f"buffer-{size}"
    build_dir = os.path.join(build_root, name)
    exe = os.path.join(build_dir, "app", "Quillor.exe")
    if not os.path.exists(os.path.join(build_dir, "build.ninja")):
        sized = [] if size is None else [f"-DQUILLOR_RELAY_BUFFER_MOST={size}"]
        group.run(f"cmake-{name}", [
            "cmake", "-G", "Ninja", "-S", root, "-B", build_dir,
            f"-DCMAKE_TOOLCHAIN_FILE={os.path.join(root, 'cmake', 'mingw-i686.cmake')}",
            "-DCMAKE_BUILD_TYPE=Release", "-DQUILLOR_TESTS=OFF", *sized], timeout=300)
    group.run(f"ninja-{name}", ["ninja", "-C", build_dir, "Quillor"], timeout=600)
    if not os.path.exists(exe):
        raise RuntimeError(f"the build left no {exe}")
    return exe


def build_quillor_at(group, root, build_root, revision):
    """Quillor.exe as it was at a git revision, with its own defaults, from an export of that tree."""
    commit = subprocess.run(["git", "-C", root, "rev-parse", "--verify", f"{revision}^{{commit}}"],
                            capture_output=True, text=True, timeout=30, check=True).stdout.strip()
    source = os.path.join(build_root, f"at-{commit[:12]}")
    if not os.path.exists(os.path.join(source, "CMakeLists.txt")):
        shutil.rmtree(source, ignore_errors=True)
        os.makedirs(source)
        archive = subprocess.run(["git", "-C", root, "archive", commit], capture_output=True,
                                 timeout=120, check=True).stdout
        subprocess.run(["tar", "-x", "-C", source], input=archive, timeout=120, check=True)
    return commit, build_quillor(group, source, source)
