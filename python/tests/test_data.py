# Copyright Contributors to the TovlinArnold project.
# SPDX-License-Identifier: BSD-3-Clause

"""Typed data through NumPy and Python values: construction in one copy, views without a copy, copy on write,
and clear errors for data of the wrong dtype or shape."""

import array

import numpy as np
import pytest

import Tovlin
import TovlinScene

# (class, dtype, element shape) of every vector data class with NumPy storage.
VECTOR_TYPES = [
    (Tovlin.IntVectorData, np.int32, ()),
    (Tovlin.UIntVectorData, np.uint32, ()),
    (Tovlin.FloatVectorData, np.float32, ()),
    (Tovlin.DoubleVectorData, np.float64, ()),
    (Tovlin.V2iVectorData, np.int32, (2,)),
    (Tovlin.V3iVectorData, np.int32, (3,)),
    (Tovlin.V2fVectorData, np.float32, (2,)),
    (Tovlin.V3fVectorData, np.float32, (3,)),
    (Tovlin.V2fVectorDataBase, np.float32, (2,)),
    (Tovlin.V3fVectorDataBase, np.float32, (3,)),
    (Tovlin.Color3fVectorData, np.float32, (3,)),
    (Tovlin.Color4fVectorData, np.float32, (4,)),
    (Tovlin.M44fVectorData, np.float32, (4, 4)),
    (Tovlin.M44dVectorData, np.float64, (4, 4)),
]
VECTOR_IDS = [cls.__name__ for cls, *_ in VECTOR_TYPES]


def sample_array(dtype, shape, count=5):
    return (np.arange(count * int(np.prod(shape, dtype=int)), dtype=np.int64) % 97 + 1).astype(dtype).reshape(
        (count,) + shape)


@pytest.mark.parametrize("cls, dtype, shape", VECTOR_TYPES, ids=VECTOR_IDS)
def test_vector_data_round_trips_through_numpy(cls, dtype, shape):
    values = sample_array(dtype, shape)
    data = cls(values)
    assert len(data) == 5
    view = data.readable()
    assert view.dtype == dtype and view.shape == values.shape
    np.testing.assert_array_equal(view, values)
    assert not view.flags.writeable
    # Element access goes by a different route: Python values.
    assert np.array_equal(np.array(data[2], dtype=dtype), values[2])


@pytest.mark.parametrize("cls, dtype, shape", VECTOR_TYPES, ids=VECTOR_IDS)
def test_strided_buffers_are_copied_element_by_element(cls, dtype, shape):
    wide = sample_array(dtype, shape, count=10)
    np.testing.assert_array_equal(cls(wide[::2]).readable(), wide[::2])


@pytest.mark.parametrize("cls, dtype, shape", VECTOR_TYPES, ids=VECTOR_IDS)
def test_writable_view_changes_only_this_object(cls, dtype, shape):
    data = cls(sample_array(dtype, shape))
    shared = data.copy()
    snapshot = data.readable()
    view = data.writable()
    view[1] = 0
    assert np.all(data.readable()[1] == 0)
    assert not np.any(shared.readable()[1] == 0)
    assert not np.any(snapshot[1] == 0)
    # A copy taken while the view lives gets elements of its own.
    later = data.copy()
    view[2] = 0
    assert not np.any(later.readable()[2] == 0)
    assert np.all(data.readable()[2] == 0)


@pytest.mark.parametrize("cls, buffer, expected", [
    (Tovlin.IntVectorData, array.array("i", [1, -2, 3]), [1, -2, 3]),
    (Tovlin.DoubleVectorData, array.array("d", [0.5, 2]), [0.5, 2.0]),
    (Tovlin.FloatVectorData, memoryview(np.array([1, 2], dtype=np.float32)), [1.0, 2.0]),
    (Tovlin.UIntVectorData, memoryview(array.array("I", [7])), [7]),
], ids=["array.array int", "array.array double", "memoryview", "memoryview of array.array"])
def test_vector_data_from_any_buffer(cls, buffer, expected):
    data = cls(buffer)
    assert [data[i] for i in range(len(data))] == expected


def test_copies_of_primitives_do_not_see_writes_through_a_view():
    positions = Tovlin.V3fVectorData(np.zeros((4, 3), dtype=np.float32))
    points = TovlinScene.PointsPrimitive(4)
    points["P"] = TovlinScene.PrimitiveVariable(TovlinScene.PrimitiveVariable.Vertex, positions)
    view = points["P"].data.writable()
    copy = points.copy()
    view[0] = (1, 2, 3)
    assert points["P"].data[0] == (1.0, 2.0, 3.0)
    assert copy["P"].data[0] == (0.0, 0.0, 0.0)


def test_views_outlive_their_data():
    view = Tovlin.FloatVectorData(np.array([1, 2, 3], dtype=np.float32)).writable()
    view[0] = 5
    np.testing.assert_array_equal(view, [5, 2, 3])


@pytest.mark.parametrize("cls, values, expected", [
    (Tovlin.BoolVectorData, np.array([True, False, True]), [True, False, True]),
    (Tovlin.BoolVectorData, [False, True], [False, True]),
    (Tovlin.StringVectorData, ["a", "", "long text"], ["a", "", "long text"]),
    (Tovlin.IntVectorData, [1, -2, 3], [1, -2, 3]),
    (Tovlin.V3fVectorData, [(1, 2, 3), (4, 5, 6)], [(1, 2, 3), (4, 5, 6)]),
], ids=["bool array", "bool list", "strings", "int list", "V3f tuples"])
def test_vector_data_from_sequences(cls, values, expected):
    data = cls(values)
    assert [data[i] for i in range(len(data))] == expected


@pytest.mark.parametrize("cls, value, expected", [
    (Tovlin.BoolData, True, True),
    (Tovlin.IntData, -7, -7),
    (Tovlin.UIntData, 7, 7),
    (Tovlin.FloatData, 0.5, 0.5),
    (Tovlin.DoubleData, 0.1, 0.1),
    (Tovlin.StringData, "text", "text"),
    (Tovlin.V2fData, (1, 2), (1.0, 2.0)),
    (Tovlin.V2iData, [1, 2], (1, 2)),
    (Tovlin.V3fData, np.array([1, 2, 3]), (1.0, 2.0, 3.0)),
    (Tovlin.V3iData, (1, 2, 3), (1, 2, 3)),
    (Tovlin.Color3fData, (0.5, 0.25, 1), (0.5, 0.25, 1.0)),
    (Tovlin.Color4fData, (0.5, 0.25, 1, 0), (0.5, 0.25, 1.0, 0.0)),
    (Tovlin.M44fData, np.eye(4) * 2, tuple(tuple(row) for row in np.eye(4) * 2)),
    (Tovlin.M44dData, [[float(4 * r + c) for c in range(4)] for r in range(4)],
     tuple(tuple(float(4 * r + c) for c in range(4)) for r in range(4))),
], ids=lambda v: v.__name__ if isinstance(v, type) else None)
def test_simple_data_values(cls, value, expected):
    data = cls(value)
    assert data.value == expected
    copy = data.copy()
    data.value = cls().value
    assert copy.value == expected and copy != data


def test_imath_values():
    imath = pytest.importorskip("imath")
    assert Tovlin.V3fData(imath.V3f(1, 2, 3)).value == (1.0, 2.0, 3.0)
    assert Tovlin.Color4fData(imath.Color4f(1, 0, 0, 1)).value == (1.0, 0.0, 0.0, 1.0)
    assert Tovlin.M44fData(imath.M44f()).value == tuple(tuple(row) for row in np.eye(4))
    assert Tovlin.V2fVectorData([imath.V2f(1, 2)])[0] == (1.0, 2.0)


@pytest.mark.parametrize("make, message", [
    (lambda: Tovlin.V3fVectorData(np.zeros((4, 2), dtype=np.float32)),
     "V3fVectorData needs a buffer of float32 of shape (n, 3), not of format 'f' and shape (4, 2)"),
    (lambda: Tovlin.V3fVectorData(np.zeros((4, 3))),
     "V3fVectorData needs a buffer of float32 of shape (n, 3), not of format 'd' and shape (4, 3)"),
    (lambda: Tovlin.IntVectorData(np.zeros(3, dtype=np.int64)),
     "IntVectorData needs a buffer of int32 of shape (n,), not of format 'l' and shape (3,)"),
    (lambda: Tovlin.M44fVectorData(np.zeros((2, 16), dtype=np.float32)),
     "M44fVectorData needs a buffer of float32 of shape (n, 4, 4), not of format 'f' and shape (2, 16)"),
    (lambda: Tovlin.FloatVectorData("123"), "FloatVectorData needs a buffer or a sequence of values, not '123'"),
    (lambda: Tovlin.V3fData((1, 2)), "expected a sequence of shape (3,), not (1, 2)"),
    (lambda: Tovlin.IntData(1.5), "expected an integer, not 1.5"),
    (lambda: Tovlin.StringData(3), "expected a str, not 3"),
    (lambda: Tovlin.FloatVectorData([1, "x"]), "expected a number, not 'x'"),
], ids=["wrong shape", "wrong dtype", "int64 for int32", "flat matrices", "str", "short tuple", "float for int",
        "int for str", "str element"])
def test_bad_values_raise_type_errors(make, message):
    with pytest.raises(TypeError) as error:
        make()
    assert str(error.value) == message


def test_element_access_is_bounds_checked():
    data = Tovlin.IntVectorData([1, 2])
    assert data[-1] == 2
    with pytest.raises(IndexError, match="index 2 is outside 2 elements"):
        data[2]
    with pytest.raises(IndexError):
        data[-3] = 0


def test_objects_report_their_types():
    data = Tovlin.V3fVectorData([(0, 0, 0)])
    assert data.typeId() == Tovlin.TypeId.V3fVectorData == 11
    assert data.typeName() == "V3fVectorData"
    assert data.isInstanceOf(Tovlin.TypeId.V3fVectorDataBase) and data.isInstanceOf("Data")
    assert not data.isInstanceOf("FloatVectorData")
    assert data == data.copy() and data != Tovlin.V3fVectorData([(1, 0, 0)]) and data != 3
    assert data.getInterpretation() == Tovlin.Interpretation.None_


def test_compound_data():
    compound = Tovlin.CompoundData({"b": Tovlin.IntData(2), "a": Tovlin.FloatData(1)})
    assert compound.keys() == ["a", "b"]
    copy = compound.copy()
    compound["a"].value = 5
    compound["c"] = Tovlin.StringData("x")
    del compound["b"]
    assert copy.keys() == ["a", "b"] and copy["a"].value == 1.0
    assert "c" in compound and len(compound) == 2
    with pytest.raises(KeyError):
        compound["b"]


def test_splines():
    spline = Tovlin.SplineffData(Tovlin.CubicBasisf.linear(), [(1, 0.5), (0, 0)])
    assert spline.points == [(0.0, 0.0), (1.0, 0.5)]
    assert spline.basis == Tovlin.CubicBasisf.linear() and spline.basis.step == 1
