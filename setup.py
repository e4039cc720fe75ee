"""Builds the extension floodsum._floodsum from the core's list of sources.

Everything else about the package is in pyproject.toml. The build writes
its intermediate files under FLOODSUM_PYTHON_BUILD_DIR (default
build-python/ at the repository's root), so that the source folders stay
clean and two builds from one checkout can keep apart.
"""

import os
import sys

from pybind11.setup_helpers import ParallelCompile, Pybind11Extension
from setuptools import setup

root = os.path.dirname(os.path.abspath(__file__))


def read_lines(name):
    with open(os.path.join(root, name), encoding="utf-8") as f:
        return [line.strip() for line in f if line.strip() and not line.startswith("#")]


version = read_lines("VERSION")[0]
# The host's own files, then the one list of core sources every build reads.
host_sources = ["python/floodsum_module.cpp", "python/arguments.cpp", "python/errors.cpp",
                "python/glue.cpp", "python/mesh_bindings.cpp", "python/tile_bindings.cpp",
                "python/file_bindings.cpp", "python/halo_bindings.cpp"]
sources = host_sources + read_lines("core_sources.txt")
build_dir = os.environ.get("FLOODSUM_PYTHON_BUILD_DIR", os.path.join(root, "build-python"))
os.makedirs(build_dir, exist_ok=True)

extension = Pybind11Extension(
    "floodsum._floodsum",
    sources,
    include_dirs=[root],
    define_macros=[("FLOODSUM_VERSION", '"%s"' % version)],
    cxx_std=17,
    # Sums must have the same bits in every build: no fused multiply-adds.
    extra_compile_args=["/O2", "/W4", "/fp:precise"] if sys.platform == "win32" else
    ["-O3", "-Wall", "-Wextra", "-ffp-contract=off", "-pthread"],
    extra_link_args=[] if sys.platform == "win32" else ["-pthread"],
)

# Compiles the sources side by side: FLOODSUM_BUILD_JOBS jobs, at most 6 unless set.
ParallelCompile("FLOODSUM_BUILD_JOBS", max=6).install()
setup(
    ext_modules=[extension],
    options={"build": {"build_base": os.path.join(build_dir, "build")},
             "egg_info": {"egg_base": build_dir}},
)
