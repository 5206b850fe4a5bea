# Copyright Contributors to the TovlinArnold project.
# SPDX-License-Identifier: BSD-3-Clause

"""Renderer handles cannot outlive their universe unnoticed, and objects of the wrong type are refused: every
misuse is a Python exception, never a crash."""

import numpy as np
import pytest

import Tovlin
import TovlinArnold
import TovlinScene
import ai
from conftest import make_mesh, make_sphere

ENDED = 'The node "old" belongs to a renderer universe that has ended'

# Every kind of use of a node handle.
NODE_USES = [
    ("AiNodeGetName", lambda node: ai.AiNodeGetName(node)),
    ("AiNodeGetNodeEntry", lambda node: ai.AiNodeGetNodeEntry(node)),
    ("AiNodeSetFlt", lambda node: ai.AiNodeSetFlt(node, "radius", 1.0)),
    ("AiNodeGetMatrix", lambda node: ai.AiNodeGetMatrix(node, "matrix")),
    ("AiNodeGetArray", lambda node: ai.AiNodeGetArray(node, "radius")),
    ("AiNode parent", lambda node: ai.AiNode(None, "sphere", "child", node)),
    ("convert parent", lambda node: TovlinArnold.NodeAlgo.convert(make_sphere(), "child", node)),
    ("setParameter", lambda node: TovlinArnold.ParameterAlgo.setParameter(node, "radius", Tovlin.FloatData(1))),
    ("getParameters", lambda node: TovlinArnold.ParameterAlgo.getParameters(node)),
    ("convertP", lambda node: TovlinArnold.ShapeAlgo.convertP(make_mesh(), node, "vlist")),
]


@pytest.mark.parametrize("use", [use for _, use in NODE_USES], ids=[name for name, _ in NODE_USES])
def test_node_of_an_ended_universe_raises(use):
    with TovlinArnold.UniverseBlock(True):
        node = TovlinArnold.NodeAlgo.convert(make_sphere(), "old")
    with pytest.raises(ai.UniverseEndedError) as error:
        use(node)
    assert str(error.value) == ENDED
    # Also in a new universe, where the old node no longer exists.
    with TovlinArnold.UniverseBlock(True):
        with pytest.raises(ai.UniverseEndedError):
            use(node)


def test_entries_of_an_ended_universe_raise():
    with TovlinArnold.UniverseBlock(True):
        entry = ai.AiNodeEntryLookUp("sphere")
        assert ai.AiNodeEntryGetName(entry) == "sphere"
    with pytest.raises(ai.UniverseEndedError, match="has ended"):
        ai.AiNodeEntryGetNumParams(entry)


def test_read_only_block_keeps_nodes_valid():
    with TovlinArnold.UniverseBlock(True):
        node = ai.AiNode(None, "sphere", "kept")
        with TovlinArnold.UniverseBlock(False):
            assert ai.AiNodeGetName(node) == "kept"
        assert ai.AiNodeGetName(node) == "kept"


def test_second_writable_block_raises(universe):
    with pytest.raises(Tovlin.Exception, match="^Arnold is already in use$"):
        with TovlinArnold.UniverseBlock(True):
            pass


def test_arrays_handed_to_a_node_are_spent(universe):
    node = ai.AiNode(None, "sphere", "s")
    array = TovlinArnold.ParameterAlgo.dataToArray(Tovlin.FloatVectorData([2.0]))
    ai.AiNodeSetArray(node, "radius", array)
    assert ai.AiNodeGetFlt(node, "radius") == 2.0
    with pytest.raises(ValueError, match="belongs to it"):
        ai.AiArrayGetNumElements(array)
    # Arrays read back are copies that outlive the universe.
    copy = ai.AiNodeGetArray(node, "radius")
    assert ai.AiArrayGetFlt(copy, 0) == 2.0


@pytest.mark.parametrize("call", [
    lambda: TovlinArnold.MeshAlgo.convert(TovlinScene.SpherePrimitive(), "wrong"),
    lambda: TovlinArnold.NodeAlgo.convert("mesh", "wrong"),
    lambda: TovlinArnold.NodeAlgo.convert([make_mesh(), None], 0, 1, "wrong"),
    lambda: TovlinArnold.ParameterAlgo.setParameter("node", "radius", Tovlin.FloatData(1)),
    lambda: ai.AiNode("universe", "sphere"),
    lambda: TovlinScene.MeshPrimitive(np.array([3], dtype=np.int32), np.array([0.0, 1.0, 2.0])),
    lambda: TovlinScene.PrimitiveVariable(TovlinScene.PrimitiveVariable.Vertex, 3),
], ids=["sphere to MeshAlgo", "str object", "None sample", "str node", "universe", "float ids", "int data"])
def test_wrong_types_raise_type_errors(universe, call):
    with pytest.raises(TypeError):
        call()


def test_bad_topology_raises_the_object_model_exception():
    with pytest.raises(Tovlin.Exception):
        TovlinScene.MeshPrimitive(np.array([4], dtype=np.int32), np.array([0, 1, 2], dtype=np.int32))


def test_nodes_outside_a_universe_are_none(quiet_renderer):
    assert not ai.AiUniverseIsActive() or ai.AiNode(None, "sphere") is not None
    with TovlinArnold.UniverseBlock(True):
        assert ai.AiNode(None, "no_such_type", "x") is None
        assert ai.AiNodeLookUpByName(None, "missing") is None
