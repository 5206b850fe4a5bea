# Copyright Contributors to the TovlinArnold project.
# SPDX-License-Identifier: BSD-3-Clause

"""Fixtures shared by the binding tests: a writable universe, a message capture, and builders of the objects
that ReferenceScene.cpp makes in C++ (each takes the value that its second motion sample changes)."""

import numpy as np
import pytest

import Tovlin
import TovlinArnold
import TovlinScene
import ai

Vertex = TovlinScene.PrimitiveVariable.Vertex


@pytest.fixture
def universe():
    with TovlinArnold.UniverseBlock(True) as block:
        yield block


@pytest.fixture
def capture():
    handler = Tovlin.CapturingMessageHandler()
    with Tovlin.MessageHandler.Scope(handler):
        yield handler


@pytest.fixture
def quiet_renderer():
    """Keeps the renderer's expected errors off the console."""
    flags = ai.AiMsgGetConsoleFlags()
    ai.AiMsgSetConsoleFlags(ai.AI_LOG_NONE)
    yield
    ai.AiMsgSetConsoleFlags(flags)


def scene_blocks(text):
    """The scene text's node blocks by node name."""
    blocks = {}
    for block in text.split("\n}\n"):
        lines = [line for line in block.strip().splitlines() if line.strip()]
        name = next((line.split(None, 1)[1] for line in lines if line.strip().startswith("name ")), None)
        if name is not None:
            blocks[name] = "\n".join(lines)
    return blocks


def points(values, dz):
    moved = np.array(values, dtype=np.float32) + np.array([0, 0, dz], dtype=np.float32)
    return Tovlin.V3fVectorData(moved, Tovlin.Interpretation.Point)


def make_mesh(dz=0.0):
    mesh = TovlinScene.MeshPrimitive(
        np.array([4, 4], dtype=np.int32), np.array([0, 1, 4, 3, 1, 2, 5, 4], dtype=np.int32), "catmullClark",
        points([[0, 0, 0], [1, 0, 0], [2, 0, 0], [0, 1, 0], [1, 1, 0], [2, 1, 0]], dz))
    mesh.setCreases(np.array([2], dtype=np.int32), np.array([1, 4], dtype=np.int32), np.array([2.5], dtype=np.float32))
    mesh.setCorners(np.array([0], dtype=np.int32), np.array([4.0], dtype=np.float32))
    uvs = Tovlin.V2fVectorData(np.array([[0, 0], [0.5, 0], [1, 0], [0, 1], [0.5, 1], [1, 1]], dtype=np.float32),
                               Tovlin.Interpretation.UV)
    mesh["uv"] = TovlinScene.PrimitiveVariable(TovlinScene.PrimitiveVariable.FaceVarying, uvs,
                                               np.array([0, 1, 4, 3, 1, 2, 5, 4], dtype=np.int32))
    colours = np.array([[1, 0, 0], [0, 1, 0], [0, 0, 1], [1, 1, 0], [0, 1, 1], [1, 0, 1]], dtype=np.float32)
    mesh["Cs"] = TovlinScene.PrimitiveVariable(Vertex, Tovlin.Color3fVectorData(colours))
    mesh["temperature"] = TovlinScene.PrimitiveVariable(TovlinScene.PrimitiveVariable.Uniform,
                                                        Tovlin.FloatVectorData(np.array([20, 30], dtype=np.float32)))
    return mesh


def make_curves(dz=0.0):
    curves = TovlinScene.CurvesPrimitive(
        np.array([4, 4], dtype=np.int32), Tovlin.CubicBasisf.bezier(), False,
        points([[0, 0, 0], [0, 1, 0], [1, 1, 0], [1, 2, 0], [2, 0, 0], [2, 1, 0], [3, 1, 0], [3, 2, 0]], dz))
    widths = np.array([0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8], dtype=np.float32)
    curves["width"] = TovlinScene.PrimitiveVariable(Vertex, Tovlin.FloatVectorData(widths))
    return curves


def make_points(dz=0.0):
    cloud = TovlinScene.PointsPrimitive(points([[0, 0, 0], [1, 0, 0], [0, 1, 0]], dz))
    cloud["width"] = TovlinScene.PrimitiveVariable(Vertex, Tovlin.FloatVectorData([1, 2, 3]))
    cloud["type"] = TovlinScene.PrimitiveVariable(TovlinScene.PrimitiveVariable.Constant, Tovlin.StringData("sphere"))
    return cloud


def make_sphere(radius=2.0):
    sphere = TovlinScene.SpherePrimitive(radius)
    sphere["weight"] = TovlinScene.PrimitiveVariable(TovlinScene.PrimitiveVariable.Constant, Tovlin.FloatData(0.25))
    return sphere


def make_camera(focal_length=35.0):
    camera = TovlinScene.Camera()
    camera.setProjection("perspective")
    camera.setFocalLength(focal_length)
    camera.setAperture((36, 24))
    camera.setApertureOffset((1, 0))
    camera.setClippingPlanes((0.1, 1000))
    camera.setShutter((-0.25, 0.25))
    camera.setFStop(2.8)
    camera.setFocusDistance(10)
    return camera


# (name, builder, still value, moved value), as ReferenceScene.cpp converts them.
OBJECTS = [
    ("mesh", make_mesh, 0.0, 1.0),
    ("curves", make_curves, 0.0, 1.0),
    ("points", make_points, 0.0, 1.0),
    ("sphere", make_sphere, 2.0, 3.0),
    ("camera", make_camera, 35.0, 50.0),
]
