"""Builds Quillor.exe with the mingw-w64 toolchain, one build tree per relay chunk size."""
import os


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
