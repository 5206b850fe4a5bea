# Copyright Contributors to the TovlinArnold project.
# SPDX-License-Identifier: BSD-3-Clause

"""A thousand conversions leave no Python object, reference or node behind."""

import gc
import sys

import Tovlin
import TovlinArnold
import ai
from conftest import OBJECTS, make_mesh

CONVERSIONS = 1000


def test_conversions_keep_no_references():
    mesh, moved = make_mesh(0.0), make_mesh(1.0)
    positions = mesh["P"].data
    def references():
        return (sys.getrefcount(mesh), sys.getrefcount(moved), sys.getrefcount(positions), mesh.refCount(),
                moved.refCount(), positions.refCount())

    before = references()
    with TovlinArnold.UniverseBlock(True):
        gc.collect()
        objects = len(gc.get_objects())
        for i in range(CONVERSIONS):
            TovlinArnold.NodeAlgo.convert([mesh, moved], 0.0, 1.0, f"mesh{i}")
            TovlinArnold.ParameterAlgo.getParameter(ai.AiNodeLookUpByName(None, f"mesh{i}"), "vlist")
            positions.readable()
        gc.collect()
        assert len(gc.get_objects()) <= objects + 10
        assert len(ai.AiUniverseGetNodes(None, ai.AI_NODE_SHAPE)) == CONVERSIONS
    assert references() == before


def test_instancing_keeps_no_references():
    mesh, moved = make_mesh(0.0), make_mesh(1.0)
    extra = Tovlin.MurmurHash().append("shader")
    def references():
        return (sys.getrefcount(mesh), sys.getrefcount(moved), sys.getrefcount(extra), mesh.refCount(),
                moved.refCount())

    before = references()
    with TovlinArnold.UniverseBlock(True):
        converter = TovlinArnold.InstancingConverter()
        gc.collect()
        objects = len(gc.get_objects())
        for i in range(CONVERSIONS):
            converter.convert(mesh, f"still{i}")
            converter.convert([mesh, moved], 0.0, 1.0, extra, f"moving{i}")
            mesh.hash()
            moved.hash(Tovlin.MurmurHash(extra))
        gc.collect()
        assert len(gc.get_objects()) <= objects + 10
        assert len(ai.AiUniverseGetNodes(None, ai.AI_NODE_SHAPE)) == 2 * CONVERSIONS
        del converter
    assert references() == before


def test_each_universe_starts_empty():
    for _ in range(3):
        with TovlinArnold.UniverseBlock(True):
            assert len(ai.AiUniverseGetNodes(None, ai.AI_NODE_SHAPE | ai.AI_NODE_CAMERA)) == 0
            for i in range(CONVERSIONS // 5):
                for name, make, still, moved in OBJECTS:
                    TovlinArnold.NodeAlgo.convert(make(still), f"{name}{i}")


def test_views_release_their_storage():
    data = Tovlin.FloatVectorData([1.0] * 10)
    references = (sys.getrefcount(data), data.refCount())
    for _ in range(CONVERSIONS):
        data.writable()[0] = 2.0
        data.readable()
    gc.collect()
    assert (sys.getrefcount(data), data.refCount()) == references
    # No writable view lives any more: a copy shares the storage again and writing gives it its own.
    copy = data.copy()
    data.writable()[1] = 3.0
    assert copy[1] == 1.0
