"""The command line's files: the mesh it reads and the result it writes.

read_mesh reads PLY, OFF, OBJ and STL files with floodsum's own readers (in
C++, without the GIL) and every other mesh format through meshio.
output_target checks the output path before any work is done, and
write_output writes the result under a temporary name beside its target and
renames it once whole. Anything the command cannot use raises BadInput,
whose message is the one line the command prints.
"""

from __future__ import annotations

import contextlib
import io
import os
import tempfile
import warnings
from types import ModuleType
from typing import Callable, Optional, Tuple, Union

import numpy as np
import numpy.typing as npt

from floodsum import _floodsum


class BadInput(Exception):
    """Input the command cannot use: reported as one line, exit status 2."""


TEXT_EXTENSIONS = (".csv", ".txt")
# The mesh formats written, by extension: those of meshio's that keep the
# float64 point data patch_area and read back with its bits, in one file
# written by meshio alone. Left out: formats that drop point data (OFF, STL,
# OBJ, WKT, ...) or round it, formats meshio cannot read back (SVG, CGNS),
# XDMF (its HDF5 file beside it would be named after the temporary file),
# and those that need h5py or netCDF4 (Exodus, H5M, HMF, MED).
MESH_OUTPUTS = {".ply": "ply", ".vtu": "vtu", ".vtk": "vtk", ".tec": "tecplot", ".dat": "tecplot"}
OUTPUTS = ".npy, .csv, .txt, or a mesh format that keeps the point data: .ply, .vtu, .vtk, .tec, .dat"


def import_meshio(why: str) -> ModuleType:
    try:
        import meshio
    except ImportError:
        raise BadInput("%s needs meshio, which is not installed (pip install floodsum[mesh], "
                       "or Debian's python3-meshio)" % why) from None
    return meshio


def meshio_extension(lower: str) -> Optional[str]:
    """The longest extension meshio knows that ends `lower`, or None (also
    when meshio is not installed)."""
    try:
        import meshio
    except ImportError:
        return None
    known = [e for e in meshio.extension_to_filetypes if lower.endswith(e)]
    return max(known, key=len) if known else None


def output_kind(path: str) -> str:
    """'npy', 'text' or the meshio format that writes `path`; BadInput if none."""
    lower = path.lower()
    if lower.endswith(".npy"):
        return "npy"
    if lower.endswith(TEXT_EXTENSIONS):
        return "text"
    for extension, kind in MESH_OUTPUTS.items():
        if lower.endswith(extension):
            import_meshio("writing %s" % path)
            return kind
    known = meshio_extension(lower)
    if known:
        raise BadInput("%s: floodsum does not write %s files (use %s)" % (path, known, OUTPUTS))
    raise BadInput("%s: unknown output extension (use %s)" % (path, OUTPUTS))


def output_target(path: str) -> str:
    """The file that writing `path` replaces or makes: the end of the chain
    of symbolic links `path` starts, or `path` itself. BadInput, before any
    work is done, for what a shell's redirection would refuse (a folder, an
    existing file the user may not write) and for a folder that does not
    exist or cannot be written into, where the temporary file must go."""
    target = os.path.realpath(path)
    if os.path.isdir(target):
        raise BadInput("%s: is a folder" % path)
    if os.path.exists(target) and not os.access(target, os.W_OK):
        raise BadInput("%s: cannot write it (Permission denied)" % path)
    folder = os.path.dirname(target)
    if not os.path.isdir(folder):
        raise BadInput("%s: cannot write there (No such file or directory)" % path)
    if not os.access(folder, os.W_OK | os.X_OK):
        raise BadInput("%s: cannot write there (Permission denied: the result is written beside it, "
                       "then renamed)" % path)
    return target


def fans(faces: npt.ArrayLike) -> np.ndarray:
    """(M, 3) triangles from faces of k >= 3 corners each, face after face:
    corner 0 with each following pair. Faces of fewer corners give none."""
    faces = np.asarray(faces, dtype=np.int64)
    if faces.ndim != 2 or faces.shape[1] < 3:
        return np.zeros((0, 3), np.int64)
    k = faces.shape[1]
    return np.stack([faces[:, [0, i, i + 1]] for i in range(1, k - 1)], axis=1).reshape(-1, 3)


def cannot_read(path: str, error: OSError) -> str:
    """The message of an OSError met while reading the mesh file."""
    return "%s: cannot read it (%s)" % (path, error.strerror or error)


# What meshio's errors say of a file, by their type: each is completed by
# the format's name.
MESHIO_ERRORS = [
    (UnicodeDecodeError, "not a valid %s file: it holds bytes that are no text"),
    (EOFError, "a %s file cut short"),
    (SyntaxError, "not a valid %s file: its XML is not well-formed"),  # xml.etree's ParseError
    (KeyError, "a %s file in a variant meshio does not read"),
    ((ValueError, IndexError, TypeError), "a %s file cut short, or with data that do not match its header"),
]


def meshio_reason(error: BaseException, said: str, format_name: str) -> str:
    """What a meshio error says of the file, in words, with meshio's own
    reason after them. meshio prints the reason of a file it cannot read
    and ends with SystemExit, after its own line "Couldn't read file"."""
    raw = [line.strip() for line in (str(error) + "\n" + said).splitlines()
           if line.strip() and not line.strip().isdigit() and "Couldn't read file" not in line]
    words = "not a valid %s file"
    if not isinstance(error, SystemExit):
        words = next((w for kind, w in MESHIO_ERRORS if isinstance(error, kind)), "cannot be read as %s by meshio")
    return (words % format_name) + (" (meshio: %s)" % raw[0] if raw else "")


def read_with_meshio(path: str) -> Tuple[np.ndarray, np.ndarray]:
    lower = path.lower()
    extension = meshio_extension(lower)
    meshio = import_meshio("reading %s" % path)
    if extension is None:
        raise BadInput("%s: unknown mesh format (floodsum reads .ply, .off, .obj and .stl, and through "
                       "meshio .vtu, .vtk, .msh and the others meshio reads)" % path)
    try:
        if os.path.getsize(path) == 0:
            raise BadInput("%s: the file is empty" % path)
    except OSError as error:
        raise BadInput(cannot_read(path, error)) from None
    # meshio prints some of its complaints and ends some with SystemExit:
    # both become the one line of a BadInput.
    said = io.StringIO()
    try:
        with warnings.catch_warnings(), contextlib.redirect_stdout(said), \
                contextlib.redirect_stderr(said):
            warnings.simplefilter("ignore")
            mesh = meshio.read(path)
    except (KeyboardInterrupt, MemoryError):
        raise
    except OSError as error:
        raise BadInput(cannot_read(path, error)) from None
    except BaseException as error:
        format_name = meshio.extension_to_filetypes[extension][0].upper()
        raise BadInput("%s: %s" % (path, meshio_reason(error, said.getvalue(), format_name))) from None
    points = np.asarray(mesh.points, dtype=np.float64)
    if points.ndim != 2 or points.shape[1] not in (2, 3):
        raise BadInput("%s: its points are not 2- or 3-dimensional" % path)
    if points.shape[1] == 2:
        points = np.column_stack([points, np.zeros(len(points))])
    blocks = [fans(block.data) for block in mesh.cells
              if block.type in ("triangle", "quad") or block.type.startswith("polygon")]
    triangles = np.concatenate(blocks) if blocks else np.zeros((0, 3), np.int64)
    if len(triangles) and (triangles.min() < 0 or triangles.max() >= len(points)):
        bad = triangles.max() if triangles.max() >= len(points) else triangles.min()
        raise BadInput("%s: a face names vertex %d, but there are only %d vertices (numbered from 0)" % (
            path, bad, len(points)))
    return points, triangles


def read_mesh(path: str, progress: Union[bool, Callable[[float], object]] = False
              ) -> Tuple[np.ndarray, np.ndarray]:
    """(points (N, 3) float64, triangles (M, 3) of integers, zero-based) of
    the mesh file at `path`, faces split into fans; BadInput for anything
    the patch areas cannot be computed on. `progress` is False or a callable
    given the percentage read (floodsum's own readers only)."""
    if not os.path.exists(path):
        raise BadInput("%s: no such file" % path)
    if os.path.isdir(path):
        raise BadInput("%s: is a folder, not a mesh file" % path)
    if _floodsum.reads(path):
        try:
            points, triangles = _floodsum.read_mesh(os.fsencode(path), progress)
        except (OSError, ValueError) as error:
            raise BadInput(str(error)) from None
    else:
        points, triangles = read_with_meshio(path)
    if len(points) == 0:
        raise BadInput("%s: the mesh has no vertices" % path)
    if len(triangles) == 0:
        raise BadInput("%s: the mesh has no triangles (nor polygons)" % path)
    return points, triangles


def current_umask() -> int:
    mask = os.umask(0o022)
    os.umask(mask)
    return mask


def write_output(path: str, target: str, kind: str, points: np.ndarray, triangles: np.ndarray,
                 patch_areas: np.ndarray) -> None:
    """Writes the result to a temporary file beside `target` (what
    output_target gave for `path`) and renames it to `target` once it is
    whole, with the mode (and, where the system lets, the owner) of the file
    it replaces, or the mode a new file gets. The temporary file is removed
    if anything (Ctrl-C among them) stops the writing."""
    directory = os.path.dirname(target)
    # The temporary name holds the start of the target's, short enough that
    # the random part and ".part" still fit in a file name (255 bytes).
    name = os.path.basename(target)
    while len(os.fsencode(name)) > 200:
        name = name[:-1]
    try:
        handle, temporary = tempfile.mkstemp(prefix="." + name + ".", suffix=".part", dir=directory)
    except OSError as error:
        raise BadInput("%s: cannot write there (%s)" % (path, error.strerror or error)) from None
    try:
        with os.fdopen(handle, "wb") as f:
            if kind == "npy":
                np.save(f, patch_areas)
            elif kind == "text":
                f.write("".join(repr(value) + "\n" for value in patch_areas.tolist()).encode("ascii"))
        if kind not in ("npy", "text"):
            meshio = import_meshio("writing %s" % path)
            mesh = meshio.Mesh(points, [("triangle", np.asarray(triangles, dtype=np.int32))],
                               point_data={"patch_area": patch_areas})
            with warnings.catch_warnings(), contextlib.redirect_stdout(io.StringIO()):
                warnings.simplefilter("ignore")
                meshio.write(temporary, mesh, file_format=kind)
        keep_owner_and_mode(temporary, target)
        os.replace(temporary, target)
    except BaseException as error:
        try:
            os.remove(temporary)
        except OSError:
            pass
        if isinstance(error, OSError):
            raise BadInput("%s: cannot write it (%s)" % (path, error.strerror or error)) from None
        raise


def keep_owner_and_mode(temporary: str, target: str) -> None:
    """Gives `temporary` the mode of an existing `target`, and its owner and
    group where this user may set them (silently kept otherwise), or the
    mode a new file gets under the umask."""
    try:
        old = os.stat(target)
    except FileNotFoundError:
        os.chmod(temporary, 0o666 & ~current_umask())
        return
    if hasattr(os, "chown") and (old.st_uid, old.st_gid) != (os.geteuid(), os.getegid()):
        try:
            os.chown(temporary, old.st_uid, old.st_gid)
        except OSError:
            pass
    os.chmod(temporary, old.st_mode & 0o7777)
