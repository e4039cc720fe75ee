#!/usr/bin/env python3
"""Writes the hand-made seed inputs of the fuzz targets into corpus/<target>/.

The mesh readers' seeds (fuzz_readers) are small files of each format after
the byte that picks the format and the reading window.

The encoding follows byte_reader.hpp: a double is one byte, either an index
into the special values (NaN, infinities, zeros, ...) or 136 + 16 * v for a
multiple v of 1/16 in [-7, 6.9375]; a corner is its zero-based vertex index
(below 200) or a byte >= 200 choosing an edge value by (byte % 24).
"""
import os
import struct
import sys

SPECIAL = {"nan": 0, "inf": 2, "-inf": 3, "0": 4, "-0": 5, "1e300": 12}
BAD_CORNER = {"0": 216, "n+1": 219, "-0.5": 223, "nan": 203, "2.7": 222}


def num(v):
    if isinstance(v, str):
        return bytes([SPECIAL[v]])
    k = 136 + round(16 * v)
    assert 24 <= k < 248, v
    return bytes([k])


def core_case(n, tris, dot, dist, config=0, pos=None, nrm=None, area=None):
    """One fuzz_core input: n vertices, triangles as zero-based triples (or
    BAD_CORNER names), the two thresholds, the thread/chunk byte."""
    out = bytes([n, len(tris)]) + num(dot) + num(dist) + bytes([config])
    for i in range(n):
        p = pos(i) if pos else (i % 4, i // 4, 0)
        q = nrm(i) if nrm else (0, 0, 1)
        a = area(i) if area else 0.25 * (1 + i % 5)
        out += b"".join(num(v) for v in (*p, *q, a))
    for t in tris:
        out += bytes(c if isinstance(c, int) else BAD_CORNER[c] for c in t)
    return out


def grid_triangles(rows, cols):
    tris = []
    for r in range(rows - 1):
        for c in range(cols - 1):
            v = r * cols + c
            tris += [(v, v + 1, v + cols + 1), (v, v + cols + 1, v + cols)]
    return tris


def host_case(n, tris, dot=0.5, dist=1.5, mutations=(), nrhs=0, nlhs=0, threads=0):
    """One fuzz_host input: the argument and output count bytes (below 200
    and 220 mean 6 and 1), n, m, the thread-setting byte, one mutation byte
    per argument (below 192 keeps it well-formed; a mutated one is followed
    by the byte that picks its new class, if the mutation is one of class),
    then the six arguments' values. Values of a mutated argument follow its
    new shape, so mutated seeds carry only the values the decoder reads for
    the well-formed ones. A mutation is (argument, byte) or (argument, byte,
    class byte): 0 double, 1 single, 2 to 9 int8 to uint64, 10 logical, 11
    char, 12 cell, 13 struct."""
    out = bytes([nrhs, nlhs, n, len(tris), threads])
    muts = {m[0]: m[1:] for m in mutations}
    for i in range(6):
        mut = muts.get(i, (0,))
        out += bytes([mut[0]] + ([mut[1] if len(mut) > 1 else 0] if mut[0] >= 192 else []))
    out += b"".join(num(v) for i in range(n) for v in (i % 4, i // 4, 0))
    out += bytes(c if isinstance(c, int) else BAD_CORNER[c] for t in tris for c in t)
    out += b"".join(num(v) for i in range(n) for v in (0, 0, 1))
    out += b"".join(num(0.25 * (1 + i % 5)) for i in range(n))
    return out + num(dot) + num(dist)


def reader_case(fmt, data, block=1):
    """One fuzz_readers input: the byte that picks the format (0 PLY, 1 OFF,
    2 OBJ, 3 STL) and the window (of block bytes, 1 to 64), then the file."""
    return bytes([fmt + 4 * (block - 1)]) + data


def binary_stl(triangles):
    out = b"binary STL".ljust(80) + struct.pack("<I", len(triangles))
    for t in triangles:
        out += struct.pack("<12fH", 0, 0, 1, *(c for corner in t for c in corner), 0)
    return out


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    core = {
        "empty": b"",
        "no_triangles": core_case(4, [], 0.5, 1.5),
        # seed 0 reaches 1 but not 2, nor 3 and 4 behind it
        "blocked_chain": core_case(5, [(0, 1, 2), (2, 3, 4)], 0.0, 1.0,
                                   pos=lambda i: (i, 0, 0)),
        "grid_open_threads": core_case(16, grid_triangles(4, 4), -2.0, "inf", config=7),
        "grid_gated": core_case(16, grid_triangles(4, 4), 0.5, 1.5, config=14,
                                nrm=lambda i: (0, 0.25 * (i % 3), 1)),
        "grid_nan_and_zero_values": core_case(
            16, grid_triangles(4, 4), "nan", "nan", config=5,
            pos=lambda i: ("nan", 0, 0) if i == 5 else (i % 4, i // 4, 0),
            area=lambda i: "-0" if i % 2 else 1.0),
        "corner_zero": core_case(4, [(0, 1, 2), ("0", 1, 2)], 0.0, 2.0),
        "corner_past_end": core_case(4, [(0, 1, "n+1")], 0.0, 2.0),
        "corner_nan": core_case(4, [(0, "nan", 2)], 0.0, 2.0),
        "corner_fractions": core_case(4, [("-0.5", "2.7", 3)], 0.0, 2.0),
        "repeated_corners": core_case(3, [(0, 0, 1), (1, 1, 1), (0, 1, 2), (0, 1, 2)], 0.0, 5.0),
    }
    grid = grid_triangles(4, 4)
    host = {
        "valid_grid": host_case(16, grid),
        "valid_no_triangles": host_case(4, []),
        "valid_empty": host_case(0, []),
        "two_threads": host_case(16, grid, -2.0, "inf", threads=1),
        "bad_corner": host_case(16, [(0, 1, 2), ("0", 1, 2)]),
        "three_vertices": host_case(3, [(0, 1, 2), (0, 1, 2)]),
        "single_vertices": host_case(16, grid, mutations=[(0, 192, 1)]),
        "single_thresholds": host_case(16, grid, mutations=[(4, 192, 1), (5, 192, 1)]),
        "int8_corners": host_case(16, grid, mutations=[(1, 192, 2)]),
        "uint16_corners": host_case(16, grid, mutations=[(1, 192, 5)]),
        "int64_corners": host_case(16, grid, mutations=[(1, 192, 8)]),
        "uint64_bad_corner": host_case(16, [(0, 1, 2), ("0", 1, 2)], mutations=[(1, 192, 9)]),
        "logical_areas": host_case(16, grid, mutations=[(3, 192, 10)]),
        "struct_max_dist": host_case(16, grid, mutations=[(5, 192, 13)]),
        "single_corners": host_case(16, grid, mutations=[(1, 192, 1)]),
        "complex_normals": host_case(16, grid, mutations=[(2, 197)]),
        "sparse_areas": host_case(16, grid, mutations=[(3, 198)]),
        "vertices_two_rows": host_case(16, grid, mutations=[(0, 199)]),
        "areas_one_long": host_case(16, grid, mutations=[(3, 202)]),
        "areas_as_column": host_case(16, grid, mutations=[(3, 203)]),
        "empty_threshold": host_case(16, grid, mutations=[(5, 204)]),
        "huge_triangles": host_case(16, grid, mutations=[(1, 206)]),
        "five_inputs": host_case(16, grid, nrhs=203),
        "no_output": host_case(16, grid, nlhs=222),
    }
    ply_header = (b"ply\nformat %s 1.0\ncomment a square\nelement vertex 4\nproperty float x\n"
                  b"property float y\nproperty double z\nproperty uchar red\nelement face 2\n"
                  b"property list uchar uint vertex_indices\nelement edge 1\nproperty int vertex1\n"
                  b"property int vertex2\nend_header\n")
    square = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)]
    binary_rows = b"".join(struct.pack(">ffdB", x, y, z, 9) for x, y, z in square)
    binary_rows += struct.pack(">BIII", 3, 0, 1, 2) + struct.pack(">BIIII", 4, 0, 2, 3, 1)
    binary_rows += struct.pack(">ii", 0, 1)
    readers = {
        "empty": b"",
        "ply_ascii": reader_case(0, ply_header % b"ascii" + b"0 0 0 9\n1 0 0 9\n1 1 0 9\n0 1 1e-3 9\n"
                                 b"3 0 1 2\n4 0 2 3 1\n0 1\n", block=3),
        "ply_binary": reader_case(0, ply_header % b"binary_big_endian" + binary_rows, block=5),
        "ply_cut": reader_case(0, (ply_header % b"binary_big_endian" + binary_rows)[:-9], block=2),
        "off_colours": reader_case(1, b"COFF\n# a square\n4 2 0\n0 0 0 1 0 0 1\n1 0 0 0 1 0 1\n"
                                   b"1 1 0 0 0 1 1\n0 1 0 1 1 1 1\n3 0 1 2 0.5 0.5 0.5\n4 0 2 3 1\n", block=4),
        "off_short_row": reader_case(1, b"OFF\n3 1 0\n0 0 0\n1 0\n0 1 0\n3 0 1 2\n"),
        "obj_slashes": reader_case(2, b"v 0 0 0\nv 1 0 0\nv 1 1 0 1\nv 0 1 0 0.5 0.5 0.5\nvt 0 0\n"
                                   b"vn 0 0 1\nf 1/1 2//1 3/1/1\nf -4 -2 -1\ng a\n", block=6),
        "stl_ascii": reader_case(3, b"solid s\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\n"
                                 b"vertex 1 0 0\nvertex 1 1 0\nendloop\nendfacet\nendsolid s\n", block=7),
        "stl_binary": reader_case(3, binary_stl([square[:3], [square[0], square[2], square[3]]]), block=8),
        # An ascii file cut short whose first 84 bytes could be a binary header.
        "stl_ascii_cut_control_byte": reader_case(3, b"solid s\x01\n" + b"facet normal 0 0 1\nouter loop\n"
                                                  b"vertex 0 0 0\nvertex 1 0 0\nvertex 1 1 0\nendloop\nendfacet\n" * 3,
                                                  block=7),
    }
    targets = {"fuzz_core": core, "fuzz_host": host, "fuzz_readers": readers}
    for target, cases in targets.items():
        folder = os.path.join(here, "corpus", target)
        os.makedirs(folder, exist_ok=True)
        for name, data in cases.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
