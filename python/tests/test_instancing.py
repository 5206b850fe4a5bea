# Copyright Contributors to the TovlinArnold project.
# SPDX-License-Identifier: BSD-3-Clause

"""TovlinArnold.InstancingConverter makes one shape for equal objects and a "ginstance" of it for each repeat,
each with its own name and matrix; unequal objects get shapes of their own; bad arguments raise."""

import numpy as np
import pytest

import Tovlin
import TovlinArnold
import TovlinScene
import ai
from conftest import make_camera, make_mesh, scene_blocks


def entry_name(node):
    return ai.AiNodeEntryGetName(ai.AiNodeGetNodeEntry(node))


def shape_types():
    """The entry name of every shape in the universe, by node name."""
    return {ai.AiNodeGetName(node): entry_name(node) for node in ai.AiUniverseGetNodes(None, ai.AI_NODE_SHAPE)}


def instanced_shapes(tmp_path):
    """The shape each ginstance of the universe draws, by instance name, as the scene text writes them."""
    path = tmp_path / "scene.ass"
    assert ai.AiSceneWrite(None, str(path))
    return {name: next(line.split()[1] for line in block.splitlines() if line.split()[0] == "node")
            for name, block in scene_blocks(path.read_text()).items() if block.startswith("ginstance")}


def translation(x, y, z):
    return ((1, 0, 0, 0), (0, 1, 0, 0), (0, 0, 1, 0), (x, y, z, 1))


def set_matrices(node, *keys):
    matrices = ai.AiArrayAllocate(1, len(keys), ai.AI_TYPE_MATRIX)
    for key, matrix in enumerate(keys):
        ai.AiArraySetMtx(matrices, key, matrix)
    ai.AiNodeSetArray(node, "matrix", matrices)


def matrices(node):
    array = ai.AiNodeGetArray(node, "matrix")
    return [ai.AiArrayGetMtx(array, key) for key in range(ai.AiArrayGetNumKeys(array))]


@pytest.fixture
def converter():
    return TovlinArnold.InstancingConverter()


def test_equal_objects_give_one_shape_and_instances(universe, converter, tmp_path):
    nodes = [converter.convert(make_mesh(), name) for name in ("first", "second", "third")]
    assert [ai.AiNodeGetName(node) for node in nodes] == ["first", "second", "third"]
    assert shape_types() == {"first": "polymesh", "second": "ginstance", "third": "ginstance"}
    assert instanced_shapes(tmp_path) == {"second": "first", "third": "first"}
    assert not ai.AiNodeGetBool(nodes[1], "inherit_xform")
    for x, node in enumerate(nodes):
        set_matrices(node, translation(x, 0, 0))
    assert [matrices(node) for node in nodes] == [[translation(x, 0, 0)] for x in range(3)]


def test_equal_motion_samples_give_one_shape_and_instances(universe, converter, tmp_path):
    shape = converter.convert([make_mesh(0.0), make_mesh(1.0)], -0.5, 0.5, "shape")
    instance = converter.convert([make_mesh(0.0), make_mesh(1.0)], -0.5, 0.5, "instance")
    assert shape_types() == {"shape": "polymesh", "instance": "ginstance"}
    assert instanced_shapes(tmp_path) == {"instance": "shape"}
    assert ai.AiArrayGetNumKeys(ai.AiNodeGetArray(shape, "vlist")) == 2
    assert (ai.AiNodeGetFlt(instance, "motion_start"), ai.AiNodeGetFlt(instance, "motion_end")) == (-0.5, 0.5)
    set_matrices(shape, translation(0, 0, 0), translation(0, 1, 0))
    set_matrices(instance, translation(2, 0, 0), translation(2, 0, 3))
    assert matrices(instance) == [translation(2, 0, 0), translation(2, 0, 3)]
    assert matrices(shape) == [translation(0, 0, 0), translation(0, 1, 0)]


def extra(text):
    return Tovlin.MurmurHash().append(text)


def moved_point():
    mesh = make_mesh()
    mesh["P"].data.writable()[4, 2] = 0.5
    return mesh


# (label, the first call, a second call that must make a shape of its own), each call given (converter, name)
UNEQUAL = [
    ("one value changed", lambda c, n: c.convert(make_mesh(), n), lambda c, n: c.convert(moved_point(), n)),
    ("another extra hash", lambda c, n: c.convert(make_mesh(), extra("red"), n),
     lambda c, n: c.convert(make_mesh(), extra("blue"), n)),
    ("an extra hash and none", lambda c, n: c.convert(make_mesh(), n),
     lambda c, n: c.convert(make_mesh(), extra("red"), n)),
    ("one sample changed", lambda c, n: c.convert([make_mesh(), make_mesh(1.0)], 0.0, 1.0, n),
     lambda c, n: c.convert([make_mesh(), moved_point()], 0.0, 1.0, n)),
    ("one time changed", lambda c, n: c.convert([make_mesh(), make_mesh(1.0)], 0.0, 1.0, n),
     lambda c, n: c.convert([make_mesh(), make_mesh(1.0)], 0.0, 2.0, n)),
    ("another extra hash in motion", lambda c, n: c.convert([make_mesh(), make_mesh(1.0)], 0.0, 1.0, extra("red"), n),
     lambda c, n: c.convert([make_mesh(), make_mesh(1.0)], 0.0, 1.0, extra("blue"), n)),
    ("still and one motion sample", lambda c, n: c.convert(make_mesh(), n),
     lambda c, n: c.convert([make_mesh()], 0.0, 1.0, n)),
]

# (label, the first call, a second call that must instance it)
EQUAL = [
    ("a copy", lambda c, n: c.convert(make_mesh(), n), lambda c, n: c.convert(make_mesh().copy(), n)),
    ("the same extra hash", lambda c, n: c.convert(make_mesh(), extra("red"), n),
     lambda c, n: c.convert(make_mesh(), extra("red"), n)),
]


@pytest.mark.parametrize("first, second", [case[1:] for case in UNEQUAL], ids=[case[0] for case in UNEQUAL])
def test_unequal_objects_give_shapes_of_their_own(universe, converter, first, second):
    first(converter, "a")
    second(converter, "b")
    third = second(converter, "c")
    assert shape_types() == {"a": "polymesh", "b": "polymesh", "c": "ginstance"}
    assert ai.AiNodeGetName(third) == "c"


@pytest.mark.parametrize("first, second", [case[1:] for case in EQUAL], ids=[case[0] for case in EQUAL])
def test_equal_content_gives_an_instance(universe, converter, tmp_path, first, second):
    first(converter, "a")
    second(converter, "b")
    assert instanced_shapes(tmp_path) == {"b": "a"}


def test_the_same_object_twice_gives_an_instance(universe, converter, tmp_path):
    mesh = make_mesh()
    converter.convert(mesh, "a")
    converter.convert(mesh, "b")
    assert instanced_shapes(tmp_path) == {"b": "a"}


def test_instances_go_under_their_parent(universe, converter):
    parent = ai.AiNode(None, "sphere", "parent")
    converter.convert(make_mesh(), "a")
    instance = converter.convert(make_mesh(), "b", parent)
    assert ai.AiNodeGetParent(instance) == parent
    assert ai.AiNodeLookUpByName(None, "b") is None
    assert ai.AiNodeLookUpByName(None, "b", parent) == instance


def test_cameras_are_converted_anew(universe, converter):
    first, second = converter.convert(make_camera(), "first"), converter.convert(make_camera(), "second")
    assert [entry_name(first), entry_name(second)] == ["persp_camera", "persp_camera"]


def test_none_is_not_remembered(universe, converter):
    assert converter.convert(Tovlin.IntData(1), "nothing") is None
    assert converter.convert(Tovlin.IntData(1), "nothing") is None
    assert converter.convert([], 0.0, 1.0, "empty") is None
    assert shape_types() == {}


def test_a_failed_conversion_is_tried_again(universe, converter):
    with pytest.raises(Tovlin.Exception, match="type"):
        converter.convert([make_mesh(), TovlinScene.SpherePrimitive()], 0.0, 1.0, "mixed")
    converter.convert([make_mesh(), make_mesh()], 0.0, 1.0, "a")
    assert shape_types() == {"a": "polymesh"}


def test_messages_of_a_shape_reach_the_converting_thread(universe, converter, capture):
    mesh = make_mesh()
    mesh["short"] = TovlinScene.PrimitiveVariable(TovlinScene.PrimitiveVariable.Vertex,
                                                  Tovlin.FloatVectorData([1.0, 2.0]))
    converter.convert(mesh, "a")
    converter.convert(mesh, "b")
    assert [(m.level, m.context) for m in capture.messages] == [
        (Tovlin.MessageHandler.Level.Warning, "ShapeAlgo::convertPrimitiveVariable")]


# (label, a call with a bad argument, the exception, a part of its message)
BAD_CALLS = [
    ("None for the object", lambda c: c.convert(None, "a"), TypeError, "incompatible function arguments"),
    ("None among the samples", lambda c: c.convert([make_mesh(), None], 0.0, 1.0, "a"), TypeError,
     "motion samples must not be None"),
    # The motion form tried last reads a primitive (which has __getitem__) as a list of samples, and raises
    # TypeError "... has no len()" itself.
    ("a str for the extra hash", lambda c: c.convert(make_mesh(), "red", "a", None), TypeError, None),
    ("a str for the extra hash of a datum", lambda c: c.convert(Tovlin.IntData(1), "red", "a", None), TypeError,
     "incompatible function arguments"),
    ("an int for the name", lambda c: c.convert(make_mesh(), 1), TypeError, "incompatible function arguments"),
    ("a str for a time", lambda c: c.convert([make_mesh()], "0", 1.0, "a"), TypeError,
     "incompatible function arguments"),
    ("an array for the object", lambda c: c.convert(np.zeros(3), "a"), TypeError, "incompatible function arguments"),
]


@pytest.mark.parametrize("call, error, message", [case[1:] for case in BAD_CALLS], ids=[case[0] for case in BAD_CALLS])
def test_bad_arguments_raise(universe, converter, call, error, message):
    with pytest.raises(error, match=message):
        call(converter)
    assert shape_types() == {}


def test_a_parent_of_an_ended_universe_raises(converter):
    with TovlinArnold.UniverseBlock(True):
        parent = ai.AiNode(None, "sphere", "parent")
    with TovlinArnold.UniverseBlock(True):
        with pytest.raises(ai.UniverseEndedError, match="parent"):
            converter.convert(make_mesh(), "a", parent)


def test_a_converter_belongs_to_the_universe_of_its_first_conversion(converter):
    with TovlinArnold.UniverseBlock(True):
        converter.convert(make_mesh(), "a")
    with TovlinArnold.UniverseBlock(True):
        with pytest.raises(ai.UniverseEndedError, match="InstancingConverter"):
            converter.convert(make_mesh(), "b")
        assert entry_name(TovlinArnold.InstancingConverter().convert(make_mesh(), "b")) == "polymesh"


def test_a_message_handler_cannot_convert(universe, converter):
    mesh = make_mesh()
    mesh["short"] = TovlinScene.PrimitiveVariable(TovlinScene.PrimitiveVariable.Vertex,
                                                  Tovlin.FloatVectorData([1.0, 2.0]))

    def handler(level, context, message):
        converter.convert(mesh, "from the handler")

    with Tovlin.MessageHandler.Scope(handler):
        with pytest.raises(ValueError, match="cannot convert inside a library call"):
            converter.convert(mesh, "a")
    assert converter.convert(mesh, "b") is not None
