# Copyright Contributors to the TovlinArnold project.
# SPDX-License-Identifier: BSD-3-Clause

"""Objects built and converted from Python make the same nodes as the same objects built in C++."""

import os
import subprocess

import pytest

import TovlinArnold
import ai
from conftest import OBJECTS, make_mesh, scene_blocks


@pytest.fixture(scope="module")
def reference_blocks(tmp_path_factory):
    path = tmp_path_factory.mktemp("reference") / "reference.ass"
    subprocess.run([os.environ["TOVLINARNOLD_REFERENCE_SCENE"], str(path)], check=True)
    return scene_blocks(path.read_text())


@pytest.fixture(scope="module")
def python_blocks(tmp_path_factory):
    path = tmp_path_factory.mktemp("python") / "python.ass"
    with TovlinArnold.UniverseBlock(True):
        for name, make, still, moved in OBJECTS:
            first, second = make(still), make(moved)
            assert TovlinArnold.NodeAlgo.convert(first, name) is not None
            assert TovlinArnold.NodeAlgo.convert([first, second], 0.0, 1.0, name + "Moving") is not None
        assert ai.AiSceneWrite(None, str(path))
    return scene_blocks(path.read_text())


@pytest.mark.parametrize("name", [name + suffix for name, *_ in OBJECTS for suffix in ("", "Moving")])
def test_node_matches_the_cpp_conversion(name, reference_blocks, python_blocks):
    assert python_blocks[name] == reference_blocks[name]


def test_families_convert_like_node_algo(universe):
    mesh = make_mesh()
    TovlinArnold.MeshAlgo.convert(mesh, "direct")
    TovlinArnold.NodeAlgo.convert(mesh, "generic")
    direct = ai.AiNodeLookUpByName(None, "direct")
    generic = ai.AiNodeLookUpByName(None, "generic")
    for parameter in ("nsides", "vidxs", "vlist", "uvlist", "crease_idxs", "crease_sharpness"):
        a, b = ai.AiNodeGetArray(direct, parameter), ai.AiNodeGetArray(generic, parameter)
        assert ai.AiArrayGetNumElements(a) == ai.AiArrayGetNumElements(b) > 0


def test_parameters_read_back(universe):
    moving = TovlinArnold.NodeAlgo.convert([make_mesh(0.0), make_mesh(1.0)], 0.0, 1.0, "moving")
    vlist = ai.AiNodeGetArray(moving, "vlist")
    assert (ai.AiArrayGetNumElements(vlist), ai.AiArrayGetNumKeys(vlist)) == (6, 2)
    assert ai.AiArrayGetVec(vlist, 6 + 4) == (1.0, 1.0, 1.0)  # key 1, vertex 4: (1, 1, 0) moved up by 1
    assert ai.AiNodeGetStr(moving, "subdiv_type") == "catclark"
    assert ai.AiNodeGetFlt(moving, "motion_end") == 1.0
    temperature = TovlinArnold.ParameterAlgo.getParameter(moving, "temperature")
    assert list(temperature.readable()) == [20.0, 30.0]


def test_unknown_type_converts_to_none(universe):
    import Tovlin
    assert TovlinArnold.NodeAlgo.convert(Tovlin.IntData(1), "nothing") is None


def test_mixed_motion_samples_raise(universe):
    import Tovlin
    import TovlinScene
    with pytest.raises(Tovlin.Exception):
        TovlinArnold.NodeAlgo.convert([make_mesh(), TovlinScene.SpherePrimitive()], 0.0, 1.0, "mixed")


@pytest.mark.parametrize("params", [None, {"binary": True}], ids=["decimal", "binary"])
def test_scene_text_loads_back(tmp_path, params):
    written, rewritten = tmp_path / "written.ass", tmp_path / "rewritten.ass"
    with TovlinArnold.UniverseBlock(True):
        for name, make, still, moved in OBJECTS:
            TovlinArnold.NodeAlgo.convert([make(still), make(moved)], 0.0, 1.0, name)
        assert ai.AiSceneWrite(None, str(written), params)
    with TovlinArnold.UniverseBlock(True):
        assert ai.AiSceneLoad(None, str(written), params)
        assert ai.AiNodeLookUpByName(None, OBJECTS[0][0]) is not None
        assert ai.AiSceneWrite(None, str(rewritten), params)
    assert rewritten.read_text() == written.read_text()


def test_scene_options_must_be_bools(tmp_path):
    with TovlinArnold.UniverseBlock(True):
        with pytest.raises(TypeError, match="scene options must be a dict of bools"):
            ai.AiSceneWrite(None, str(tmp_path / "x.ass"), {"binary": "yes"})
