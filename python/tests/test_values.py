# Copyright Contributors to the TovlinArnold project.
# SPDX-License-Identifier: BSD-3-Clause

"""Every setter and getter of every value type, each checked against a route that does not share its code: the
renderer's setters and getters (on node parameters and on array elements) against scene text written by hand,
and the data setters against the storage that NumPy shows or the text of the parameter that ParameterAlgo
writes. Colour components come in the order r, g, b, a; matrices row by row."""

import numpy as np
import pytest

import Tovlin
import TovlinArnold
import ai

# Row r holds 4r .. 4r + 3, so a transposed matrix or a swapped row shows in the text.
MATRIX = ((0.0, 1.0, 2.0, 3.0), (4.0, 5.0, 6.0, 7.0), (8.0, 9.0, 10.0, 11.0), (12.0, 13.0, 14.0, 15.0))
MATRIX_TEXT = "0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15"

# (label, declared type, accessor kind, value given to the setter, scene text of the value, value the getter
# gives for that text)
NODE_VALUES = [
    ("BYTE", "BYTE", "Byte", 200, "200", 200),
    ("INT", "INT", "Int", -7, "-7", -7),
    ("UINT above the INT range", "UINT", "UInt", 4000000000, "4000000000", 4000000000),
    ("BOOL on", "BOOL", "Bool", True, "on", True),
    ("BOOL off", "BOOL", "Bool", False, "off", False),
    ("FLOAT", "FLOAT", "Flt", 0.375, "0.375", 0.375),
    ("RGB", "RGB", "RGB", (0.125, 0.25, 0.5), "0.125 0.25 0.5", (0.125, 0.25, 0.5)),
    ("RGBA with alpha last", "RGBA", "RGBA", (0.125, 0.25, 0.5, 0.75), "0.125 0.25 0.5 0.75",
     (0.125, 0.25, 0.5, 0.75)),
    ("RGBA from a list", "RGBA", "RGBA", [1, 0, 0, 0.5], "1 0 0 0.5", (1.0, 0.0, 0.0, 0.5)),
    ("VECTOR", "VECTOR", "Vec", (1, -2, 3), "1 -2 3", (1.0, -2.0, 3.0)),
    ("VECTOR from NumPy", "VECTOR", "Vec", np.array([0.5, 0, -4], dtype=np.float32), "0.5 0 -4", (0.5, 0.0, -4.0)),
    ("VECTOR2", "VECTOR2", "Vec2", (-1, 0.5), "-1 0.5", (-1.0, 0.5)),
    ("STRING", "STRING", "Str", "a b", '"a b"', "a b"),
    ("MATRIX row by row", "MATRIX", "Matrix", MATRIX, MATRIX_TEXT, MATRIX),
]

# (label, declared element type, type code, accessor kind, elements given to the setter, scene text of the
# elements, elements the getter gives for that text)
ARRAY_VALUES = [
    ("BOOL", "BOOL", ai.AI_TYPE_BOOLEAN, "Bool", [True, False, True], "on off on", [True, False, True]),
    ("BYTE", "BYTE", ai.AI_TYPE_BYTE, "Byte", [200, 7], "200 7", [200, 7]),
    ("INT", "INT", ai.AI_TYPE_INT, "Int", [-7, 3], "-7 3", [-7, 3]),
    ("UINT", "UINT", ai.AI_TYPE_UINT, "UInt", [4000000000, 1], "4000000000 1", [4000000000, 1]),
    ("FLOAT", "FLOAT", ai.AI_TYPE_FLOAT, "Flt", [0.375, -2], "0.375 -2", [0.375, -2.0]),
    ("RGB", "RGB", ai.AI_TYPE_RGB, "RGB", [(0.125, 0.25, 0.5), (1, 2, 3)], "0.125 0.25 0.5 1 2 3",
     [(0.125, 0.25, 0.5), (1.0, 2.0, 3.0)]),
    ("RGBA with alpha last", "RGBA", ai.AI_TYPE_RGBA, "RGBA", [(0.125, 0.25, 0.5, 0.75), (1, 2, 3, 4)],
     "0.125 0.25 0.5 0.75 1 2 3 4", [(0.125, 0.25, 0.5, 0.75), (1.0, 2.0, 3.0, 4.0)]),
    ("VECTOR", "VECTOR", ai.AI_TYPE_VECTOR, "Vec", [(1, -2, 3), (0, 0.5, 0)], "1 -2 3 0 0.5 0",
     [(1.0, -2.0, 3.0), (0.0, 0.5, 0.0)]),
    ("VECTOR2", "VECTOR2", ai.AI_TYPE_VECTOR2, "Vec2", [(-1, 0.5), (2, 4)], "-1 0.5 2 4", [(-1.0, 0.5), (2.0, 4.0)]),
    ("STRING", "STRING", ai.AI_TYPE_STRING, "Str", ["x y", ""], '"x y" ""', ["x y", ""]),
    ("MATRIX row by row", "MATRIX", ai.AI_TYPE_MATRIX, "Mtx", [MATRIX], MATRIX_TEXT, [MATRIX]),
]


def written_tokens(directory, name):
    """The words that the scene writer gives for the parameter `name`: its line and the lines that continue it."""
    path = directory / "written.ass"
    assert ai.AiSceneWrite(None, str(path))
    lines = path.read_text().splitlines()
    start = next(i for i, line in enumerate(lines) if line.split()[:1] == [name])
    tokens = lines[start].split()[1:]
    for line in lines[start + 1:]:
        if not line.startswith("  "):
            break
        tokens += line.split()
    return tokens


def load_node(directory, body):
    """Loads a sphere named "node" with the lines `body` and gives its handle."""
    path = directory / "read.ass"
    path.write_text("sphere\n{\n name node\n" + body + "}\n")
    assert ai.AiSceneLoad(None, str(path))
    return ai.AiNodeLookUpByName(None, "node")


def node_parameters():
    return pytest.mark.parametrize("declared, kind, value, text, expected", [case[1:] for case in NODE_VALUES],
                                   ids=[case[0] for case in NODE_VALUES])


def array_parameters():
    return pytest.mark.parametrize("declared, type_code, kind, values, text, expected",
                                   [case[1:] for case in ARRAY_VALUES], ids=[case[0] for case in ARRAY_VALUES])


@node_parameters()
def test_node_setter_writes_each_component_in_order(universe, tmp_path, declared, kind, value, text,
                                                    expected):
    node = ai.AiNode(None, "sphere", "node")
    assert ai.AiNodeDeclare(node, "value", "constant " + declared)
    getattr(ai, "AiNodeSet" + kind)(node, "value", value)
    assert written_tokens(tmp_path, "value") == text.split()


@node_parameters()
def test_node_getter_reads_each_component_in_order(universe, tmp_path, declared, kind, value, text, expected):
    node = load_node(tmp_path, " declare value constant {}\n value {}\n".format(declared, text))
    result = getattr(ai, "AiNodeGet" + kind)(node, "value")
    # repr tells a float from an int and a tuple from a list.
    assert repr(result) == repr(expected)


@array_parameters()
def test_array_setter_writes_each_component_in_order(universe, tmp_path, declared, type_code, kind, values, text,
                                                     expected):
    array = ai.AiArrayAllocate(len(values), 1, type_code)
    for i, value in enumerate(values):
        assert getattr(ai, "AiArraySet" + kind)(array, i, value) is True
    node = ai.AiNode(None, "sphere", "node")
    assert ai.AiNodeDeclare(node, "value", "constant ARRAY " + declared)
    ai.AiNodeSetArray(node, "value", array)
    assert written_tokens(tmp_path, "value") == [str(len(values)), "1", declared] + text.split()


@array_parameters()
def test_array_getter_reads_each_component_in_order(universe, tmp_path, declared, type_code, kind, values, text,
                                                    expected):
    node = load_node(tmp_path, " declare value constant ARRAY {0}\n value {1} 1 {0} {2}\n".format(
        declared, len(expected), text))
    array = ai.AiNodeGetArray(node, "value")
    assert ai.AiArrayGetType(array) == type_code
    get = getattr(ai, "AiArrayGet" + kind)
    assert repr([get(array, i) for i in range(ai.AiArrayGetNumElements(array))]) == repr(expected)


# (data class, value given to the setter, scene text of the parameter ParameterAlgo declares and writes from it,
# value the getter gives for data that ParameterAlgo reads from that text, or None where it reads no data of
# this type back)
DATA_VALUES = [
    (Tovlin.BoolData, True, "on", True),
    (Tovlin.IntData, -7, "-7", -7),
    (Tovlin.UIntData, 4000000000, "4000000000", 4000000000),
    (Tovlin.FloatData, 0.375, "0.375", 0.375),
    (Tovlin.StringData, "a b", '"a b"', "a b"),
    (Tovlin.V2fData, (-1, 0.5), "-1 0.5", None),
    (Tovlin.V3fData, (1, -2, 3), "1 -2 3", (1.0, -2.0, 3.0)),
    (Tovlin.Color3fData, (0.125, 0.25, 0.5), "0.125 0.25 0.5", (0.125, 0.25, 0.5)),
    (Tovlin.Color4fData, (0.125, 0.25, 0.5, 0.75), "0.125 0.25 0.5 0.75", (0.125, 0.25, 0.5, 0.75)),
    (Tovlin.M44fData, MATRIX, MATRIX_TEXT, None),
]
DATA_READ_BACK = [case for case in DATA_VALUES if case[3] is not None]


@pytest.mark.parametrize("cls, value, text, expected", DATA_VALUES, ids=[case[0].__name__ for case in DATA_VALUES])
def test_data_value_setter_gives_the_parameter_in_order(universe, capture, tmp_path, cls, value, text, expected):
    data = cls()
    data.value = value
    node = ai.AiNode(None, "sphere", "node")
    TovlinArnold.ParameterAlgo.setParameter(node, "value", data)
    assert capture.messages == []
    assert written_tokens(tmp_path, "value") == text.split()


@pytest.mark.parametrize("cls, value, text, expected", DATA_READ_BACK,
                         ids=[case[0].__name__ for case in DATA_READ_BACK])
def test_data_value_getter_reads_the_parameter_in_order(universe, tmp_path, cls, value, text, expected):
    declared = ai.AiParamGetTypeName(TovlinArnold.ParameterAlgo.parameterType(cls().typeId())[0])
    node = load_node(tmp_path, " declare value constant {}\n value {}\n".format(declared, text))
    data = TovlinArnold.ParameterAlgo.getParameter(node, "value")
    assert type(data) is cls and repr(data.value) == repr(expected)


# (vector data class, element given to __setitem__, the element as the NumPy storage shows it, element that
# __getitem__ gives for that storage)
ELEMENTS = [
    (Tovlin.BoolVectorData, True, True, True),
    (Tovlin.IntVectorData, -7, -7, -7),
    (Tovlin.UIntVectorData, 4000000000, 4000000000, 4000000000),
    (Tovlin.FloatVectorData, 0.375, 0.375, 0.375),
    (Tovlin.DoubleVectorData, 0.1, 0.1, 0.1),
    (Tovlin.StringVectorData, "a b", "a b", "a b"),
    (Tovlin.V2iVectorData, (-1, 5), [-1, 5], (-1, 5)),
    (Tovlin.V3iVectorData, [1, -2, 3], [1, -2, 3], (1, -2, 3)),
    (Tovlin.V2fVectorDataBase, (-1, 0.5), [-1, 0.5], (-1.0, 0.5)),
    (Tovlin.V3fVectorDataBase, (1, -2, 3), [1, -2, 3], (1.0, -2.0, 3.0)),
    (Tovlin.V2fVectorData, (0.5, 0.25), [0.5, 0.25], (0.5, 0.25)),
    (Tovlin.V3fVectorData, (0.5, 0.25, 2), [0.5, 0.25, 2], (0.5, 0.25, 2.0)),
    (Tovlin.Color3fVectorData, (0.125, 0.25, 0.5), [0.125, 0.25, 0.5], (0.125, 0.25, 0.5)),
    (Tovlin.Color4fVectorData, (0.125, 0.25, 0.5, 0.75), [0.125, 0.25, 0.5, 0.75], (0.125, 0.25, 0.5, 0.75)),
    (Tovlin.M44fVectorData, MATRIX, np.arange(16).reshape(4, 4), MATRIX),
    (Tovlin.M44dVectorData, MATRIX, np.arange(16).reshape(4, 4), MATRIX),
]
STORED_ELEMENTS = [case for case in ELEMENTS if case[0] not in (Tovlin.BoolVectorData, Tovlin.StringVectorData)]


def two_zeros(cls, element):
    """Data of class `cls` holding two zero elements (False, "") of the shape of `element`."""
    if cls is Tovlin.BoolVectorData:
        return cls([False, False])
    if cls is Tovlin.StringVectorData:
        return cls(["", ""])
    like = cls([element]).readable()
    return cls(np.zeros((2,) + like.shape[1:], dtype=like.dtype))


@pytest.mark.parametrize("cls, element, stored, expected", ELEMENTS, ids=[case[0].__name__ for case in ELEMENTS])
def test_element_setter_stores_each_component_in_order(cls, element, stored, expected):
    data = two_zeros(cls, element)
    data[1] = element
    readable = data.readable()
    np.testing.assert_array_equal(np.array(readable[1]), np.array(stored))
    np.testing.assert_array_equal(np.array(readable[0]), np.array(two_zeros(cls, element).readable()[0]))


@pytest.mark.parametrize("cls, element, stored, expected", STORED_ELEMENTS,
                         ids=[case[0].__name__ for case in STORED_ELEMENTS])
def test_element_getter_reads_each_component_in_order(cls, element, stored, expected):
    data = two_zeros(cls, element)
    data.writable()[0] = stored
    assert repr(data[0]) == repr(expected)
