"""What patch_areas takes: dtypes, layouts, the error table, small cases."""

import fractions
import math

import numpy as np
import pytest

import floodsum
from support import assert_same_bits, grid_mesh

INTEGER_DTYPES = ["int8", "uint8", "int16", "uint16", "int32", "uint32", "int64", "uint64"]

# Small enough for int8 corners, with duplicates, degenerate triangles and
# special values.
MESH = grid_mesh(10, 12, seed=11, duplicates=0.1, degenerate=0.1, special=0.05)
GATES = (0.9, 2.0)


def call(mesh=MESH, **keywords):
    return floodsum.patch_areas(*mesh, *GATES, **keywords)


@pytest.fixture(scope="module")
def base():
    return call()


def test_every_corner_dtype_gives_the_bits_of_int64(base):
    for dtype in INTEGER_DTYPES:
        mesh = MESH._replace(triangles=MESH.triangles.astype(dtype))
        assert_same_bits(call(mesh), base, dtype)


def test_float32_arrays_give_the_bits_of_their_float64_copies():
    fields = ("vertices", "normals", "areas")
    for chosen in [(f,) for f in fields] + [fields]:
        single = MESH._replace(**{f: getattr(MESH, f).astype(np.float32) for f in chosen})
        double = single._replace(**{f: getattr(single, f).astype(np.float64) for f in chosen})
        assert_same_bits(call(single), call(double), "float32 " + ", ".join(chosen))
    # Thresholds given as float32 count as the doubles they convert to.
    dot, dist = np.float32(0.9), np.float32(2.0)
    assert_same_bits(floodsum.patch_areas(*MESH, dot, dist),
                     floodsum.patch_areas(*MESH, float(dot), float(dist)), "float32 thresholds")


def unaligned(a):
    """A copy of `a` whose data starts one byte past an aligned address."""
    raw = np.zeros(a.nbytes + 1, dtype=np.uint8)
    view = raw[1:].view(a.dtype).reshape(a.shape)
    view[...] = a
    assert not view.flags.aligned
    return view


def strided(a):
    """`a` as every other row of an array twice its size."""
    wide = np.zeros((2 * a.shape[0],) + a.shape[1:], dtype=a.dtype)
    wide[::2] = a
    return wide[::2]


LAYOUTS = [
    ("Fortran order", np.asfortranarray),
    ("every other row", strided),
    ("big-endian", lambda a: a.astype(a.dtype.newbyteorder(">"))),
    ("unaligned", unaligned),
    ("read-only", lambda a: np.frombuffer(a.tobytes(), dtype=a.dtype).reshape(a.shape)),
    ("nested lists", lambda a: a.tolist()),
]


@pytest.mark.parametrize("name, layout", LAYOUTS, ids=[l[0] for l in LAYOUTS])
def test_any_layout_gives_the_bits_of_a_contiguous_array(name, layout, base):
    mesh = MESH._replace(**{f: layout(getattr(MESH, f)) for f in MESH._fields})
    kept = [np.array(a, copy=True) for a in mesh]
    assert_same_bits(call(mesh), base, name)
    for before, after in zip(kept, mesh):
        assert np.array_equal(before, np.asarray(after), equal_nan=before.dtype.kind == "f")


def test_small_cases():
    square = dict(vertices=np.array([[0, 0, 0], [1, 0, 0], [0, 1, 0], [1, 1, 0]], float),
                  triangles=np.array([[0, 1, 2], [1, 3, 2]]),
                  normals=np.tile([0.0, 0.0, 1.0], (4, 1)), areas=np.array([1.0, 2, 3, 4]))
    no_triangles = dict(square, triangles=np.zeros((0, 3), np.int32))
    empty = dict(vertices=np.zeros((0, 3)), triangles=np.zeros((0, 3), np.int64),
                 normals=np.zeros((0, 3)), areas=np.zeros(0))
    cos30 = math.cos(math.radians(30))
    cases = [
        ("the square of the README", square, cos30, 1.2, [6, 7, 8, 9]),
        ("all gates open", square, -2.0, math.inf, [10, 10, 10, 10]),
        ("a neighbour at exactly max_dist passes", square, cos30, 1.0, [6, 7, 8, 9]),
        ("a dot product equal to dot_thresh fails", square, 1.0, 2.0, [1, 2, 3, 4]),
        ("no triangles", no_triangles, -2.0, math.inf, [1, 2, 3, 4]),
        ("three vertices (not taken for a transposed matrix)",
         dict(vertices=square["vertices"][:3], triangles=square["triangles"][:1],
              normals=square["normals"][:3], areas=square["areas"][:3]), 0.0, 2.0, [6, 6, 6]),
        ("no vertices", empty, 0.0, 1.0, []),
    ]
    for name, mesh, dot_thresh, max_dist, expected in cases:
        got = floodsum.patch_areas(dot_thresh=dot_thresh, max_dist=max_dist, **mesh)
        assert got.dtype == np.float64 and got.shape == (len(expected),), name
        assert got.tolist() == expected, name
    # Sums start at +0.0, so an area of -0.0 comes back as +0.0.
    got = floodsum.patch_areas(**dict(no_triangles, areas=np.array([-0.0, 1, 2, 3])),
                               dot_thresh=0.0, max_dist=1.0)
    assert math.copysign(1.0, got[0]) == 1.0


N = len(MESH.vertices)
HUGE = 2**31  # rows, as a zero-stride view that costs no memory


def huge(row, dtype):
    return np.lib.stride_tricks.as_strided(np.array(row, dtype=dtype), shape=(HUGE, 3),
                                           strides=(0, np.dtype(dtype).itemsize))


ERRORS = [
    # (what, changed arguments, exception, message pattern)
    ("vertices transposed", dict(vertices=MESH.vertices.T), ValueError,
     r"vertices must have shape \(N, 3\), one row \(x, y, z\) per vertex; got shape \(3, %d\)" % N),
    ("vertices one-dimensional", dict(vertices=MESH.vertices.ravel()), ValueError,
     r"vertices must have shape \(N, 3\).*got shape \(%d,\)" % (3 * N)),
    ("vertices int64", dict(vertices=np.zeros((N, 3), np.int64)), ValueError,
     r"vertices must be float64 or float32, not int64"),
    ("vertices float16", dict(vertices=MESH.vertices.astype(np.float16)), ValueError,
     r"vertices must be float64 or float32, not float16"),
    ("vertices complex", dict(vertices=MESH.vertices.astype(complex)), ValueError,
     r"vertices must be float64 or float32, not complex128"),
    ("vertices None", dict(vertices=None), ValueError, r"vertices must be float64 or float32, not object"),
    ("too many vertices", dict(vertices=huge([0, 0, 0], np.float64)), ValueError,
     r"vertices has 2147483648 rows, more than 2147483647"),
    ("triangles float64", dict(triangles=MESH.triangles.astype(float)), ValueError,
     r"triangles must have an integer dtype \(int8 to int64, uint8 to uint64\), not float64"),
    ("triangles bool", dict(triangles=MESH.triangles > 0), ValueError,
     r"triangles must have an integer dtype .*, not bool"),
    ("triangles of four corners", dict(triangles=np.zeros((2, 4), np.int32)), ValueError,
     r"triangles must have shape \(M, 3\), one row of three zero-based vertex indices per "
     r"triangle; got shape \(2, 4\)"),
    ("no triangles as (0,)", dict(triangles=np.zeros(0, np.int64)), ValueError,
     r"triangles must have shape \(M, 3\)"),
    ("too many triangles", dict(triangles=huge([0, 1, 2], np.int32)), ValueError,
     r"triangles has 2147483648 rows, more than 2147483647"),
    ("normals for fewer vertices", dict(normals=MESH.normals[1:]), ValueError,
     r"normals must have one row per vertex: %d rows, not %d" % (N, N - 1)),
    ("normals transposed", dict(normals=MESH.normals.T), ValueError, r"normals must have shape \(N, 3\)"),
    ("normals int32", dict(normals=np.zeros((N, 3), np.int32)), ValueError,
     r"normals must be float64 or float32, not int32"),
    ("areas as a column", dict(areas=MESH.areas[:, None]), ValueError,
     r"areas must have shape \(N,\), one value per vertex; got shape \(%d, 1\)" % N),
    ("areas one short", dict(areas=MESH.areas[1:]), ValueError,
     r"areas must hold one value per vertex: %d values, not %d" % (N, N - 1)),
    ("areas int64", dict(areas=np.ones(N, np.int64)), ValueError, r"areas must be float64 or float32, not int64"),
    ("dot_thresh a string", dict(dot_thresh="0.5"), TypeError, r"dot_thresh must be a real number, not str"),
    ("dot_thresh complex", dict(dot_thresh=0.5j), TypeError, r"dot_thresh must be a real number, not complex"),
    ("dot_thresh numpy complex", dict(dot_thresh=np.complex64(0.5 + 2j)), TypeError,
     r"^patch_areas: dot_thresh must be a real number, not complex64$"),
    ("max_dist numpy complex of no imaginary part", dict(max_dist=np.clongdouble(2.0)), TypeError,
     r"^patch_areas: max_dist must be a real number, not complex"),
    ("max_dist a complex 0-d array", dict(max_dist=np.array(2.0 + 0j)), TypeError,
     r"^patch_areas: max_dist must be a real number, not ndarray \(dtype complex128, shape \(\)\)$"),
    ("dot_thresh an array of two", dict(dot_thresh=np.array([0.5, 0.7])), TypeError,
     r"^patch_areas: dot_thresh must be a real number, not ndarray \(dtype float64, shape \(2,\)\)$"),
    ("max_dist an empty array", dict(max_dist=np.zeros(0)), TypeError,
     r"^patch_areas: max_dist must be a real number, not ndarray"),
    ("dot_thresh 10**400", dict(dot_thresh=10**400), OverflowError,
     r"^patch_areas: dot_thresh must be a real number within float64's range: this int is too large"),
    ("max_dist -10**400", dict(max_dist=-10**400), OverflowError,
     r"^patch_areas: max_dist must be a real number within float64's range"),
    ("max_dist None", dict(max_dist=None), TypeError, r"max_dist must be a real number, not NoneType"),
    ("max_dist a list", dict(max_dist=[1.0]), TypeError, r"max_dist must be a real number, not list"),
    ("threads 0", dict(threads=0), ValueError, r"threads must be None or at least 1, not 0"),
    ("threads negative", dict(threads=-10**30), ValueError, r"threads must be None or at least 1"),
    ("threads a float", dict(threads=2.0), TypeError, r"threads must be None or an integer, not float"),
    ("corner -1", dict(triangles=np.vstack([MESH.triangles, [[0, 1, -1]]])), IndexError,
     r"^invalid vector<T> subscript: a corner in triangles names no vertex \(corners count from "
     r"0 and must be below N = %d\)$" % N),
    ("corner N", dict(triangles=np.vstack([MESH.triangles, [[N, 0, 1]]])), IndexError,
     r"invalid vector<T> subscript"),
    ("uint64 corner 2**64 - 1", dict(triangles=np.array([[0, 1, 2**64 - 1]], np.uint64)),
     IndexError, r"invalid vector<T> subscript"),
    ("int8 corner -128", dict(triangles=np.array([[-128, 0, 1]], np.int8)), IndexError,
     r"invalid vector<T> subscript"),
    ("a corner with no vertices", dict(vertices=np.zeros((0, 3)), normals=np.zeros((0, 3)),
                                       areas=np.zeros(0), triangles=np.zeros((1, 3), np.int64)),
     IndexError, r"invalid vector<T> subscript"),
]


@pytest.mark.parametrize("what, changed, error, pattern", ERRORS, ids=[e[0] for e in ERRORS])
def test_errors(what, changed, error, pattern):
    arguments = dict(MESH._asdict(), dot_thresh=GATES[0], max_dist=GATES[1])
    arguments.update(changed)
    threads = arguments.pop("threads", None)
    with pytest.raises(error, match=pattern):
        floodsum.patch_areas(**arguments, threads=threads)


class Real:
    def __init__(self, value):
        self.value = value

    def __float__(self):
        return self.value


# Forms of GATES that convert to its floats, each taken as them.
REAL_FORMS = [
    ("ints", 0.9, 2),
    ("numpy scalars", np.float64(0.9), np.int16(2)),
    ("0-d arrays", np.array(0.9), np.array(2)),
    ("arrays of one value", np.array([0.9]), np.array([[2.0]], np.float32)),
    ("fractions", fractions.Fraction(9, 10), fractions.Fraction(2)),
    ("objects with __float__", Real(0.9), Real(2.0)),
]


def test_thresholds_of_every_real_form_count_as_their_floats(base):
    for name, dot_thresh, max_dist in REAL_FORMS:
        assert_same_bits(floodsum.patch_areas(*MESH, dot_thresh, max_dist), base, name)


def test_every_function_checks_its_thresholds():
    for function in (floodsum.tiles, floodsum.tiled_patch_areas):
        name = function.__name__
        with pytest.raises(TypeError, match="^%s: dot_thresh must be a real number, not complex64$" % name):
            function(*MESH, np.complex64(0.5), 2.0)
        with pytest.raises(OverflowError, match="^%s: max_dist must be a real number within" % name):
            function(*MESH, 0.5, 10**400)


def test_checks_run_in_argument_order():
    # Every argument is wrong: the first one is reported.
    with pytest.raises(ValueError, match="^patch_areas: vertices"):
        floodsum.patch_areas(np.zeros((2, 2)), np.zeros((1, 1)), np.zeros(1), np.zeros((2, 2)),
                             "x", None, threads=0)
    with pytest.raises(ValueError, match="^patch_areas: triangles"):
        floodsum.patch_areas(MESH.vertices, MESH.triangles.T, MESH.normals.T, MESH.areas[1:],
                             "x", None, threads=0)


def test_arguments_by_keyword_and_positional_only_keywords():
    assert_same_bits(floodsum.patch_areas(max_dist=GATES[1], dot_thresh=GATES[0], **MESH._asdict()),
                     call(), "keywords")
    with pytest.raises(TypeError):
        floodsum.patch_areas(*MESH, *GATES, None)  # threads is keyword-only
