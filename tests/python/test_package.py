"""The package as users meet it: plain functions that pickle by reference,
their signatures and type hints, the compiled module's stub, and errors for
wrong calls."""

import ast
import inspect
import pathlib
import pickle
import typing

import pytest

import floodsum
from conftest import ROOT
from floodsum import _floodsum
from support import grid_mesh

MESH = grid_mesh(6, 7, seed=5)
PACKAGE = pathlib.Path(floodsum.__file__).parent


def unhinted(function):
    """The names of FUNCTION's parameters (and "return") that have no type
    hint; get_type_hints fails if a hint names what the module cannot reach."""
    hints = typing.get_type_hints(function)
    names = [name for name in inspect.signature(function).parameters if name != "self"] + ["return"]
    return [name for name in names if name not in hints]


def test_every_public_name_is_documented_type_hinted_and_pickles_by_reference():
    assert (PACKAGE / "py.typed").is_file()
    for name in (name for name in floodsum.__all__ if name != "__version__"):
        value = getattr(floodsum, name)
        assert value.__doc__, name
        if inspect.isclass(value):
            assert unhinted(value.__init__) == [], name
            assert sorted(typing.get_type_hints(value)) == sorted(value.__slots__), name
        else:
            assert unhinted(value) == [], name
        assert pickle.loads(pickle.dumps(value)) is value, name
    assert floodsum.__version__ == (ROOT / "VERSION").read_text().strip()
    # The tests run on the installed package, never on the source folder.
    assert PACKAGE.resolve() != ROOT / "python" / "floodsum"


def test_the_stub_of_the_compiled_module_names_what_it_holds():
    tree = ast.parse((PACKAGE / "_floodsum.pyi").read_text())
    stubbed = {node.name for node in tree.body if isinstance(node, ast.FunctionDef)}
    stubbed |= {node.target.id for node in tree.body if isinstance(node, ast.AnnAssign)}
    held = {name for name in dir(_floodsum) if not name.startswith("_")} | {"__version__"}
    assert stubbed == held


def test_patch_areas_signature():
    signature = inspect.signature(floodsum.patch_areas)
    bare = signature.replace(parameters=[p.replace(annotation=p.empty) for p in signature.parameters.values()],
                             return_annotation=signature.empty)
    assert str(bare) == (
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
