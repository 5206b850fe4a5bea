# Copyright Contributors to the TovlinArnold project.
# SPDX-License-Identifier: BSD-3-Clause

"""ParameterAlgo from Python for every renderer type: values written through the bridge and read back through
the renderer's own getters (and through the bridge where it reads the type)."""

import numpy as np
import pytest

import Tovlin
import TovlinArnold
import ai

ParameterAlgo = TovlinArnold.ParameterAlgo
IDENTITY = tuple(tuple(float(r == c) for c in range(4)) for r in range(4))
TRANSLATE = tuple(tuple(float(r == c) if r < 3 else (1.0, 2.0, 3.0, 1.0)[c] for c in range(4)) for r in range(4))


def array_values(getter):
    def read(node, name):
        array = ai.AiNodeGetArray(node, name)
        return [getter(array, i) for i in range(ai.AiArrayGetNumElements(array))]
    return read


# (label, node type, parameter, value, renderer getter, expected value, data that the bridge reads back or None)
CASES = [
    ("BYTE", "image", "start_channel", Tovlin.IntData(3), ai.AiNodeGetByte, 3, None),
    ("INT", "image", "mipmap_bias", Tovlin.IntData(-2), ai.AiNodeGetInt, -2, Tovlin.IntData(-2)),
    ("UINT", "sphere", "id", Tovlin.UIntData(7), ai.AiNodeGetUInt, 7, Tovlin.UIntData(7)),
    ("BOOLEAN", "image", "single_channel", Tovlin.BoolData(True), ai.AiNodeGetBool, True, Tovlin.BoolData(True)),
    ("FLOAT", "image", "sscale", Tovlin.FloatData(2.5), ai.AiNodeGetFlt, 2.5, Tovlin.FloatData(2.5)),
    ("FLOAT from double", "image", "tscale", Tovlin.DoubleData(0.5), ai.AiNodeGetFlt, 0.5, Tovlin.FloatData(0.5)),
    ("RGB", "image", "multiply", Tovlin.Color3fData((0.5, 0.25, 1)), ai.AiNodeGetRGB, (0.5, 0.25, 1.0),
     Tovlin.Color3fData((0.5, 0.25, 1))),
    ("RGBA", "image", "missing_texture_color", Tovlin.Color4fData((1, 0, 0.5, 0.25)), ai.AiNodeGetRGBA,
     (1.0, 0.0, 0.5, 0.25), Tovlin.Color4fData((1, 0, 0.5, 0.25))),
    ("VECTOR", "standard_surface", "normal", Tovlin.V3fData((0, 1, 0)), ai.AiNodeGetVec, (0.0, 1.0, 0.0),
     Tovlin.V3fData((0, 1, 0))),
    ("VECTOR2", "image", "uvcoords", Tovlin.V2fData((0.5, 2)), ai.AiNodeGetVec2, (0.5, 2.0), None),
    ("STRING", "image", "filename", Tovlin.StringData("a.tx"), ai.AiNodeGetStr, "a.tx", Tovlin.StringData("a.tx")),
    ("ENUM by name", "image", "filter", Tovlin.StringData("bilinear"), ai.AiNodeGetInt, 1, None),
    ("ENUM by index", "image", "filter", Tovlin.IntData(0), ai.AiNodeGetStr, "closest", None),
    ("user MATRIX", "sphere", "userMatrix", Tovlin.M44fData(TRANSLATE), ai.AiNodeGetMatrix, TRANSLATE, None),
    ("ARRAY MATRIX", "sphere", "matrix", Tovlin.M44fVectorData(np.array([TRANSLATE], dtype=np.float32)),
     array_values(ai.AiArrayGetMtx), [TRANSLATE], None),
    ("user ARRAY FLOAT", "sphere", "weights", Tovlin.FloatVectorData([1, 2]), array_values(ai.AiArrayGetFlt),
     [1.0, 2.0], Tovlin.FloatVectorData([1, 2])),
    ("user ARRAY VECTOR", "sphere", "offsets", Tovlin.V3fVectorData([(1, 2, 3)]), array_values(ai.AiArrayGetVec),
     [(1.0, 2.0, 3.0)], None),
    ("user ARRAY STRING", "sphere", "tags", Tovlin.StringVectorData(["a", "b"]), array_values(ai.AiArrayGetStr),
     ["a", "b"], Tovlin.StringVectorData(["a", "b"])),
    ("user RGB", "sphere", "userColor", Tovlin.Color3fData((1, 0, 0)), ai.AiNodeGetRGB, (1.0, 0.0, 0.0),
     Tovlin.Color3fData((1, 0, 0))),
    ("user INT", "sphere", "userInt", Tovlin.IntData(4), ai.AiNodeGetInt, 4, Tovlin.IntData(4)),
]


@pytest.mark.parametrize("node_type, name, value, getter, expected, read_back", [case[1:] for case in CASES],
                         ids=[case[0] for case in CASES])
def test_set_and_get_every_type(universe, capture, node_type, name, value, getter, expected, read_back):
    node = ai.AiNode(None, node_type, "node")
    ParameterAlgo.setParameter(node, name, value)
    assert capture.messages == []
    assert getter(node, name) == expected
    data = ParameterAlgo.getParameter(node, name)
    assert (data is None) if read_back is None else (data == read_back)


def test_set_and_get_parameters(universe):
    node = ai.AiNode(None, "sphere", "node")
    ParameterAlgo.setParameters(node, Tovlin.CompoundData({"a": Tovlin.IntData(1), "b": Tovlin.StringData("x")}))
    values = ParameterAlgo.getParameters(node)
    assert values.keys() == ["a", "b"] and values["a"] == Tovlin.IntData(1) and values["b"] == Tovlin.StringData("x")


def test_bad_values_are_warnings(universe, capture, quiet_renderer):
    node = ai.AiNode(None, "image", "node")
    ParameterAlgo.setParameter(node, "sscale", Tovlin.StringData("big"))
    ParameterAlgo.setParameter(node, "sscale", None)
    assert ai.AiNodeGetFlt(node, "sscale") == 1.0
    assert [m.context for m in capture.messages] == ["setParameter", "setParameter"]
    assert all(m.level == Tovlin.Msg.Level.Warning and "sscale" in m.message for m in capture.messages)


@pytest.mark.parametrize("data, expected", [
    (Tovlin.BoolData(), (ai.AI_TYPE_BOOLEAN, False)),
    (Tovlin.IntData(), (ai.AI_TYPE_INT, False)),
    (Tovlin.UIntData(), (ai.AI_TYPE_UINT, False)),
    (Tovlin.FloatData(), (ai.AI_TYPE_FLOAT, False)),
    (Tovlin.StringData(), (ai.AI_TYPE_STRING, False)),
    (Tovlin.Color3fData(), (ai.AI_TYPE_RGB, False)),
    (Tovlin.Color4fData(), (ai.AI_TYPE_RGBA, False)),
    (Tovlin.V2fData(), (ai.AI_TYPE_VECTOR2, False)),
    (Tovlin.V3fData(), (ai.AI_TYPE_VECTOR, False)),
    (Tovlin.M44fData(), (ai.AI_TYPE_MATRIX, False)),
    (Tovlin.FloatVectorData(), (ai.AI_TYPE_FLOAT, True)),
    (Tovlin.IntVectorData(), (ai.AI_TYPE_INT, True)),
    (Tovlin.V3fVectorData(), (ai.AI_TYPE_VECTOR, True)),
    (Tovlin.Color4fVectorData(), (ai.AI_TYPE_RGBA, True)),
    (Tovlin.StringVectorData(), (ai.AI_TYPE_STRING, True)),
    (Tovlin.CompoundData(), (ai.AI_TYPE_NONE, False)),
    (Tovlin.SplineffData(), (ai.AI_TYPE_NONE, False)),
    (Tovlin.M44dVectorData(), (ai.AI_TYPE_NONE, False)),
], ids=lambda v: v.typeName() if isinstance(v, Tovlin.Object) else None)
def test_parameter_type(data, expected):
    assert ParameterAlgo.parameterType(data) == expected
    assert ParameterAlgo.parameterType(data.typeId()) == expected


def test_data_to_array_with_motion_keys():
    samples = [Tovlin.FloatVectorData([1, 2]), Tovlin.FloatVectorData([3, 4])]
    array = ParameterAlgo.dataToArray(samples)
    assert (ai.AiArrayGetNumElements(array), ai.AiArrayGetNumKeys(array)) == (2, 2)
    assert [ai.AiArrayGetFlt(array, i) for i in range(4)] == [1.0, 2.0, 3.0, 4.0]
    assert ParameterAlgo.dataToArray(Tovlin.CompoundData()) is None
    with pytest.raises(Tovlin.Exception):
        ParameterAlgo.dataToArray([Tovlin.FloatVectorData([1]), Tovlin.FloatVectorData([1, 2])])
