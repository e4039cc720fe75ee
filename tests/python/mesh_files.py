"""Small mesh files made here: the same mesh in every form the readers take
(VALID), and files each of them must refuse, cut at every section, with
wrong counts, short rows, bad numbers, NaN and Inf where a whole number
belongs, faces naming a vertex past the end, empty files and folders
(MALFORMED). Each case is (name, file name, content, what it holds), the
content bytes (None for a folder).

The mesh: a unit square as a quad, with a triangle beside it.
"""

import struct

import numpy as np

POINTS = [(0.0, 0.0, 0.0), (1.0, 0.0, 0.0), (0.0, 1.0, 0.0), (1.0, 1.0, 0.5), (2.0, 0.5, 0.25)]
FACES = [(0, 1, 3, 2), (1, 4, 3)]
# The faces as fans: corner 0 with each following pair.
TRIANGLES = [(0, 1, 3), (0, 3, 2), (1, 4, 3)]

PLY_TYPES = {"char": "b", "uchar": "B", "short": "h", "ushort": "H", "int": "i", "uint": "I",
             "float": "f", "double": "d", "int8": "b", "uint8": "B", "int16": "h", "uint16": "H",
             "int32": "i", "uint32": "I", "float32": "f", "float64": "d"}


def number(value):
    return repr(float(value)) if value != int(value) else str(int(value))


def ply(encoding="ascii", coordinate="float", count="uchar", index="int", name="vertex_indices",
        newline="\n", points=POINTS, faces=FACES, extra=True, vertex_count=None, face_count=None):
    """A PLY file of the mesh; `extra` adds a colour to each vertex, a
    comment, obj_info and an element of edges after the faces."""
    lines = ["ply", "format %s 1.0" % encoding]
    if extra:
        lines += ["comment made by floodsum's tests", "obj_info a square and a triangle"]
    lines += ["element vertex %d" % (len(points) if vertex_count is None else vertex_count)]
    lines += ["property %s %s" % (coordinate, axis) for axis in "xyz"]
    if extra:
        lines += ["property uchar red"]
    lines += ["element face %d" % (len(faces) if face_count is None else face_count),
              "property list %s %s %s" % (count, index, name)]
    if extra:
        lines += ["element edge 1", "property int vertex1", "property int vertex2"]
    lines += ["end_header"]
    header = newline.join(lines).encode() + newline.encode()
    if encoding == "ascii":
        rows = [" ".join(number(v) for v in p) + (" 7" if extra else "") for p in points]
        rows += [" ".join(str(v) for v in (len(f),) + tuple(f)) for f in faces]
        rows += ["0 1"] if extra else []
        return header + "".join(row + newline for row in rows).encode()
    order = "<" if encoding == "binary_little_endian" else ">"
    body = b""
    for p in points:
        body += struct.pack(order + PLY_TYPES[coordinate] * 3, *p) + (b"\x07" if extra else b"")
    for f in faces:
        body += struct.pack(order + PLY_TYPES[count] + PLY_TYPES[index] * len(f), len(f), *f)
    if extra:
        body += struct.pack(order + "ii", 0, 1)
    return header + body


def off(keyword="OFF", vertex_tail=lambda v: "", face_tail=lambda f: "", counts=None, newline="\n",
        points=POINTS, faces=FACES, before_counts=""):
    """An OFF file of the mesh, each vertex row followed by vertex_tail(v),
    each face row by face_tail(f)."""
    lines = [keyword + before_counts, "# the mesh of floodsum's reader tests",
             counts or "%d %d 0" % (len(points), len(faces))]
    lines += [" ".join(number(c) for c in p) + vertex_tail(v) for v, p in enumerate(points)]
    lines += [" ".join(str(v) for v in (len(f),) + tuple(f)) + face_tail(k) for k, f in enumerate(faces)]
    return "".join(line + newline for line in lines).encode()


def obj(corner=lambda c, at: str(c + 1), vertex_tail="", newline="\n", extra=True):
    """An OBJ file of the mesh; corner(c, at) writes corner c when `at`
    vertices have been given."""
    lines = ["# the mesh of floodsum's reader tests", "mtllib mesh.mtl", "o mesh"] if extra else []
    for v, p in enumerate(POINTS):
        lines.append("v " + " ".join(number(c) for c in p) + vertex_tail)
        if extra:
            lines += ["vn 0 0 1", "vt 0.5 0.5"]
    lines += ["g faces", "usemtl plain", "s off"] if extra else []
    lines += ["f " + " ".join(corner(c, len(POINTS)) for c in f) for f in FACES]
    return "".join(line + newline for line in lines).encode()


def stl_ascii(triangles=TRIANGLES, points=POINTS, keyword=str):
    """An ascii STL file of the triangles, keyword() cases each keyword."""
    out = keyword("solid") + " mesh\n"
    for t in triangles:
        out += "  %s %s 0 0 1\n    %s %s\n" % (keyword("facet"), keyword("normal"), keyword("outer"),
                                              keyword("loop"))
        for c in t:
            out += "      %s %s\n" % (keyword("vertex"), " ".join(number(x) for x in points[c]))
        out += "    %s\n  %s\n" % (keyword("endloop"), keyword("endfacet"))
    return (out + keyword("endsolid") + " mesh\n").encode()


def stl_binary(triangles=TRIANGLES, points=POINTS, header=b"binary STL of floodsum's reader tests"):
    out = header.ljust(80, b" ") + struct.pack("<I", len(triangles))
    for t in triangles:
        out += struct.pack("<12fH", 0, 0, 1, *(x for c in t for x in points[c]), 0)
    return out


def stl_mesh(triangles=TRIANGLES, points=POINTS):
    """The mesh an STL file of these triangles holds: one vertex a position,
    numbered in the order first met."""
    new = {}
    for c in np.asarray(triangles).ravel():
        new.setdefault(points[c], len(new))
    first_met = sorted(new, key=new.get)
    return first_met, [tuple(new[points[c]] for c in t) for t in triangles]


def replace_second(data, old, new):
    """`data` with the second `old` in it made `new`."""
    at = data.index(old, data.index(old) + 1)
    return data[:at] + new + data[at + len(old):]


MESH = (POINTS, TRIANGLES)
STL_MESH = stl_mesh()

VALID = [
    ("ascii PLY", "a.ply", ply(), MESH),
    ("ascii PLY, double, CRLF", "b.ply", ply(coordinate="double", newline="\r\n"), MESH),
    ("ascii PLY, list uint8 int32 vertex_index", "c.ply", ply(count="uint8", index="int32", name="vertex_index",
                                                              extra=False), MESH),
    ("binary PLY, list uchar uint", "d.ply", ply("binary_little_endian", index="uint"), MESH),
    ("binary PLY, big-endian doubles, list ushort short", "e.ply",
     ply("binary_big_endian", coordinate="double", count="ushort", index="short"), MESH),
    ("binary PLY, list int uchar", "f.ply", ply("binary_little_endian", count="int", index="uchar"), MESH),
    ("binary PLY, float64 and list char ushort", "g.ply",
     ply("binary_big_endian", coordinate="float64", count="char", index="ushort", extra=False), MESH),
    ("OFF", "a.off", off(), MESH),
    ("OFF, counts after the keyword", "b.off", off(before_counts=" 5 2 0", counts=" "), MESH),
    ("COFF, colours of 4", "c.off", off("COFF", lambda v: " 255 0 0 255"), MESH),
    ("COFF, colours of 3 and faces' colours", "d.off",
     off("COFF", lambda v: " 0.5 0.5 0.5", lambda f: [" 1 0 0", " 3", " 0.1 0.2 0.3 1"][f % 3]), MESH),
    ("NOFF", "e.off", off("NOFF", lambda v: " 0 0 1"), MESH),
    ("CNOFF", "f.off", off("CNOFF", lambda v: " 0 0 1 1 1 1 1"), MESH),
    ("STOFF", "g.off", off("STOFF", lambda v: " 0.25 0.75"), MESH),
    ("nOFF of dimension 3, CRLF", "h.off", off("nOFF\n3", newline="\r\n"), MESH),
    ("OBJ", "a.obj", obj(), MESH),
    ("OBJ, v/vt/vn", "b.obj", obj(lambda c, at: "%d/%d/%d" % (c + 1, c + 1, 1)), MESH),
    ("OBJ, v//vn and w", "c.obj", obj(lambda c, at: "%d//1" % (c + 1), vertex_tail=" 1"), MESH),
    ("OBJ, v/vt and colours", "d.obj", obj(lambda c, at: "%d/2" % (c + 1), vertex_tail=" 0.5 0.25 1"), MESH),
    ("OBJ, negative corners, CRLF", "e.obj", obj(lambda c, at: str(c - at), newline="\r\n"), MESH),
    ("OBJ, a UTF-8 byte order mark", "f.obj", b"\xef\xbb\xbf" + obj(extra=False), MESH),
    ("OBJ, no last line feed", "g.obj", obj(extra=False).rstrip(b"\n"), MESH),
    ("ascii STL", "a.stl", stl_ascii(), STL_MESH),
    ("ascii STL, upper case", "b.stl", stl_ascii(keyword=str.upper), STL_MESH),
    ("ascii STL, two solids", "c.stl", stl_ascii(TRIANGLES[:1]) + stl_ascii(TRIANGLES[1:]), STL_MESH),
    ("binary STL", "d.stl", stl_binary(), STL_MESH),
    ("binary STL, its header beginning with solid", "e.stl", stl_binary(header=b"solid mesh"), STL_MESH),
    ("ascii STL, -0 and 0 one vertex", "f.stl", replace_second(stl_ascii(), b"vertex 0 0 0", b"vertex -0 0 0"),
     STL_MESH),
]


def cut(data, marker, keep=0):
    """`data` up to the first `marker` (and `keep` bytes more)."""
    return data[:data.index(marker) + keep]


ASCII_PLY = ply()
BINARY_PLY = ply("binary_little_endian")
OFF_FILE = off()
STL_ASCII = stl_ascii()
STL_BINARY = stl_binary()

MALFORMED = [
    # (name, file name, content, pattern of the error after "<file>: ")
    ("PLY cut in its header", "a.ply", cut(ASCII_PLY, b"element face"), r"the file ends in its header"),
    ("PLY cut in the vertices", "b.ply", cut(ASCII_PLY, b"1 1 0.5 7"),
     r"the file ends after line 18, before vertex 4 of 5"),
    ("PLY cut at a face", "c.ply", cut(ASCII_PLY, b"3 1 4 3"), r"the file ends after line 21, before face 2 of 2"),
    ("PLY cut in a row", "d.ply", cut(ASCII_PLY, b"4 3\n0 1"), r"line 22: face 2 of 2 ends before its property"),
    ("PLY with more vertices declared", "e.ply", ply(vertex_count=6),
     r"line 21: vertex 6 of 6 has more values than its properties"),
    ("PLY with fewer faces declared", "f.ply", ply(face_count=1, extra=False), r"line 16: a row after the last"),
    ("PLY with a short row", "g.ply", ASCII_PLY.replace(b"1 0 0 7", b"1 0"),
     r"line 17: vertex 2 of 5 ends before its property 'z'"),
    ("PLY with a bad number", "h.ply", ASCII_PLY.replace(b"0 1 0 7", b"0 1x 0 7"),
     r"line 18: bad value '1x' for property 'y'"),
    ("PLY with a NaN corner", "i.ply", ASCII_PLY.replace(b"3 1 4 3", b"3 1 nan 3"),
     r"line 22: bad value 'nan' for property 'vertex_indices'"),
    ("PLY with an infinite count", "j.ply", ASCII_PLY.replace(b"3 1 4 3", b"inf 1 4 3"),
     r"line 22: bad value 'inf' for property 'vertex_indices'"),
    ("PLY naming a vertex past the end", "k.ply", ASCII_PLY.replace(b"3 1 4 3", b"3 1 5 3"),
     r"line 22: face 2 of 2 names vertex 5, but there are only 5 vertices \(numbered from 0\)"),
    ("binary PLY cut in the vertices", "l.ply", BINARY_PLY[:BINARY_PLY.index(b"end_header") + 11 + 40],
     r"the file ends at byte %d, in vertex 4 of 5" % (BINARY_PLY.index(b"end_header") + 11 + 40)),
    ("binary PLY cut at a face", "m.ply", BINARY_PLY[:-8 - 13],
     r"the file ends at byte %d, in face 2 of 2" % (len(BINARY_PLY) - 21)),
    ("binary PLY with bytes after it", "n.ply", BINARY_PLY + b"\n",
     r"byte %d: bytes after the last element the header declares" % len(BINARY_PLY)),
    ("binary PLY naming a vertex past the end", "o.ply",
     BINARY_PLY[:-8 - 8] + struct.pack("<i", 9) + BINARY_PLY[-8 - 4:],
     r"byte %d: face 2 of 2 names vertex 9" % (len(BINARY_PLY) - 16)),
    ("not a PLY file", "p.ply", b"ply?\n", r"not a PLY file"),
    ("OFF cut in its counts", "a.off", b"OFF\n", r"the file ends in its header, before the counts"),
    ("OFF cut in the vertices", "b.off", cut(OFF_FILE, b"1 1 0.5"), r"the file ends after line 6, before vertex 4 of 5"),
    ("OFF cut at a face", "c.off", cut(OFF_FILE, b"3 1 4 3"), r"the file ends after line 9, before face 2 of 2"),
    ("OFF with a face too many", "d.off", OFF_FILE + b"3 0 1 2\n", r"line 11: a row after the 5 vertices and 2 faces"),
    ("OFF with a face over two lines", "k.off", OFF_FILE.replace(b"4 0 1 3 2", b"4 0 1\n3 2"),
     r"line 9: face 1 of 2 ends after 2 of its 4 corners"),
    ("OFF with a short vertex row", "e.off", OFF_FILE.replace(b"\n1 0 0\n", b"\n1 0\n"),
     r"line 5: vertex 2 of 5 has 2 values; a vertex of this file has 3"),
    ("OFF with a bad number", "f.off", OFF_FILE.replace(b"\n1 0 0\n", b"\n1 0 O\n"), r"line 5: bad number 'O'"),
    ("OFF with a NaN count", "g.off", OFF_FILE.replace(b"5 2 0", b"nan 2 0"), r"line 3: bad vertex count 'nan'"),
    ("OFF naming a vertex past the end", "h.off", OFF_FILE.replace(b"3 1 4 3", b"3 1 5 3"),
     r"line 10: face 2 of 2 names vertex 5, but there are only 5 vertices"),
    ("OFF with too many vertices", "i.off", b"OFF\n3000000000 1 0\n",
     r"line 2: the header declares 3000000000 vertices, more than 2147483647"),
    ("not an OFF file", "j.off", b"PLY\n3 1 0\n", r"line 1: not an OFF file"),
    ("OBJ with a short vertex row", "a.obj", obj().replace(b"v 1 0 0\n", b"v 1 0\n"),
     r"line 7: a vertex of 2 values"),
    ("OBJ naming a vertex past the end", "b.obj", obj().replace(b"f 2 5 4", b"f 2 6 4"),
     r"line 23: a face names vertex 6, but the file has only 5 vertices \(numbered from 1\)"),
    ("OBJ naming a vertex before the first", "c.obj", obj().replace(b"f 2 5 4", b"f 2 -6 4"),
     r"line 23: the face corner -6 names no vertex: 5 vertices come before it"),
    ("OBJ with a bad corner", "d.obj", obj().replace(b"f 2 5 4", b"f 2 5/x 4"), r"line 23: bad face corner '5/x'"),
    ("OBJ with an infinite corner", "e.obj", obj().replace(b"f 2 5 4", b"f 2 inf 4"), r"line 23: bad face corner 'inf'"),
    ("OBJ cut in a vertex", "f.obj", cut(obj(), b"1 0.5\n"), r"line 13: a vertex of 1 value "),
    ("OBJ with free-form geometry", "g.obj", obj() + b"surf 0 1 0 1 1 2 3 4\n", r"line 24: free-form geometry"),
    ("not an OBJ file", "h.obj", b"OFF\n3 1 0\n", r"line 1: not an OBJ statement: 'OFF'"),
    ("OBJ of UTF-16 text", "i.obj", "v 0 0 0\n".encode("utf-16"), r"the file is UTF-16 text"),
    ("ascii STL cut at a facet", "a.stl", STL_ASCII[:STL_ASCII.index(b"  facet", STL_ASCII.index(b"endfacet"))],
     r"the file ends after line 8, in the solid of line 1 \(no \"endsolid\"\)$"),
    ("ascii STL cut in a facet", "b.stl", cut(STL_ASCII, b"endloop"), r"the file ends after line 7, in facet 1$"),
    ("ascii STL with a facet of 4 corners", "c.stl", STL_ASCII.replace(b"endloop", b"vertex 0 0 0\n endloop", 1),
     r"line 7: expected 'endloop' in facet 1, found 'vertex'"),
    ("ascii STL with a bad number", "d.stl", STL_ASCII.replace(b"vertex 1 0 0", b"vertex 1 - 0", 1),
     r"line 5: bad number '-' in facet 1"),
    ("binary STL whose header begins with solid, cut", "h.stl", stl_binary(header=b"solid mesh")[:-20],
     r"the file ends after line 1, in the solid of line 1 \(no \"endsolid\"\) \(nor is it a binary STL file: "
     r"its header declares 3 triangles, 234 bytes, but the file has 214\)$"),
    ("binary STL cut", "e.stl", STL_BINARY[:-20],
     r"not a whole binary STL file: its header declares 3 triangles, 234 bytes, but the file has 214"),
    ("binary STL with bytes after it", "f.stl", STL_BINARY + b"\0",
     r"not a whole binary STL file: its header declares 3 triangles, 234 bytes, but the file has 235"),
    ("STL of 10 bytes", "g.stl", b"\0" * 10, r"not a whole STL file"),
    ("an empty PLY file", "empty.ply", b"", r"the file is empty"),
    ("an empty OFF file", "empty.off", b"", r"the file is empty"),
    ("an empty OBJ file", "empty.obj", b"", r"the file is empty"),
    ("an empty STL file", "empty.stl", b"", r"the file is empty"),
    ("a folder", "folder.ply", None, r"is a folder, not a mesh file"),
]
