"""The package as users meet it: plain functions that pickle by reference,
their signatures, the stub beside them, and errors for wrong calls."""

import ast
import inspect
import pathlib
import pickle

import pytest

import floodsum
from conftest import ROOT
from support import grid_mesh

MESH = grid_mesh(6, 7, seed=5)


def stub_nodes():
    package = pathlib.Path(floodsum.__file__).parent
    assert (package / "py.typed").is_file()
    tree = ast.parse((package / "__init__.pyi").read_text())
    return {node.name: node for node in tree.body if isinstance(node, (ast.FunctionDef, ast.ClassDef))}


def stub_parameters(node):
    """(name, kind, default) of a stub function's parameters, as inspect names them."""
    args = node.args
    positional = args.posonlyargs + args.args
    defaults = [inspect.Parameter.empty] * (len(positional) - len(args.defaults)) + [
        ast.literal_eval(d) for d in args.defaults]
    out = [(a.arg, inspect.Parameter.POSITIONAL_OR_KEYWORD, d) for a, d in zip(positional, defaults)]
    out += [(a.arg, inspect.Parameter.KEYWORD_ONLY,
             inspect.Parameter.empty if d is None else ast.literal_eval(d))
            for a, d in zip(args.kwonlyargs, args.kw_defaults)]
    return out


def runtime_parameters(function):
    return [(p.name, p.kind, p.default) for p in inspect.signature(function).parameters.values()]


def test_every_public_name_matches_its_stub_and_pickles_by_reference():
    nodes = stub_nodes()
    public = [name for name in floodsum.__all__ if name != "__version__"]
    assert sorted(public) == sorted(nodes), "the stub and __all__ name different things"
    for name in public:
        value, node = getattr(floodsum, name), nodes[name]
        assert value.__doc__, name
        if isinstance(node, ast.ClassDef):
            (node,) = [n for n in node.body if isinstance(n, ast.FunctionDef) and n.name == "__init__"]
            assert runtime_parameters(value) == stub_parameters(node)[1:], name  # less self
        else:
            assert runtime_parameters(value) == stub_parameters(node), name
        assert pickle.loads(pickle.dumps(value)) is value, name
    assert floodsum.__version__ == (ROOT / "VERSION").read_text().strip()
    # The tests run on the installed package, never on the source folder.
    assert pathlib.Path(floodsum.__file__).resolve().parent != ROOT / "python" / "floodsum"


def test_patch_areas_signature():
    assert str(inspect.signature(floodsum.patch_areas)) == (
        "(vertices, triangles, normals, areas, dot_thresh, max_dist, *, threads=None, "
        "progress=False)")


WRONG_CALLS = [
    # (what, positional arguments, keyword arguments, message pattern)
    ("an argument missing", MESH, {"dot_thresh": 0.5},
     r"^patch_areas\(\) missing 1 required positional argument: 'max_dist'$"),
    ("a misspelt keyword", MESH + (0.5, 1.0), {"thread": 2},
     r"^patch_areas\(\) got an unexpected keyword argument 'thread'$"),
    ("threads by position", MESH + (0.5, 1.0, None), {},
     r"^patch_areas\(\) takes 6 positional arguments but 7 were given$"),
]


@pytest.mark.parametrize("what, args, keywords, pattern", WRONG_CALLS, ids=[w[0] for w in WRONG_CALLS])
def test_wrong_calls_name_the_function_and_the_argument_and_not_the_arrays(what, args, keywords, pattern):
    with pytest.raises(TypeError, match=pattern) as raised:
        floodsum.patch_areas(*args, **keywords)
    assert "array" not in str(raised.value)
