"""Builds Quillor.exe with the mingw-w64 toolchain, one build tree per relay chunk size."""
import os
import shutil
import subprocess


def build_quillor(group, root, build_root, chunk):
    build_dir = os.path.join(build_root, f"chunk-{chunk}")
    exe = os.path.join(build_dir, "app", "Quillor.exe")
    if not os.path.exists(os.path.join(build_dir, "build.ninja")):
        group.run(f"cmake-{chunk}", [
            "cmake", "-G", "Ninja", "-S", root, "-B", build_dir,
            f"-DCMAKE_TOOLCHAIN_FILE={os.path.join(root, 'cmake', 'mingw-i686.cmake')}",
            "-DQUILLOR_TESTS=OFF", f"-DQUILLOR_CHUNK_SIZE={chunk}"], timeout=300)
    group.run(f"ninja-{chunk}", ["ninja", "-C", build_dir, "Quillor"], timeout=600)
    if not os.path.exists(exe):
        raise RuntimeError(f"the build left no {exe}")
    return exe


def build_quillor_at(group, root, build_root, revision):
    """Quillor.exe as it was at a git revision, with the default chunk, from an export of that tree."""
    commit = subprocess.run(["git", "-C", root, "rev-parse", "--verify", f"{revision}^{{commit}}"],
                            capture_output=True, text=True, timeout=30, check=True).stdout.strip()
    source = os.path.join(build_root, f"at-{commit[:12]}")
    if not os.path.exists(os.path.join(source, "CMakeLists.txt")):
        shutil.rmtree(source, ignore_errors=True)
        os.makedirs(source)
        archive = subprocess.run(["git", "-C", root, "archive", commit], capture_output=True,
                                 timeout=120, check=True).stdout
        subprocess.run(["tar", "-x", "-C", source], input=archive, timeout=120, check=True)
    return commit, build_quillor(group, source, source, 2048)
