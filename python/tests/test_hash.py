# Copyright Contributors to the TovlinArnold project.
# SPDX-License-Identifier: BSD-3-Clause

"""Tovlin.MurmurHash hashes the bytes its documentation gives for each Python value, and Object.hash() tells
content apart by every value."""

import os
import struct
import subprocess
import sys

import numpy as np
import pytest

import Tovlin
import TovlinScene
from conftest import OBJECTS, make_mesh

MASK = (1 << 64) - 1


def rotl(x, r):
    return ((x << r) | (x >> (64 - r))) & MASK


def fmix(k):
    k ^= k >> 33
    k = (k * 0xFF51AFD7ED558CCD) & MASK
    k ^= k >> 33
    k = (k * 0xC4CEB9FE1A85EC53) & MASK
    return k ^ (k >> 33)


def murmur3_x64_128(data):
    """MurmurHash3_x64_128 of `data` with seed 0, written from the published algorithm: (h1, h2)."""
    c1, c2 = 0x87C37B91114253D5, 0x4CF5AD432745937F
    h1 = h2 = 0
    whole = len(data) // 16 * 16
    for offset in range(0, whole, 16):
        k1, k2 = struct.unpack_from("<QQ", data, offset)
        h1 ^= (rotl((k1 * c1) & MASK, 31) * c2) & MASK
        h1 = (((rotl(h1, 27) + h2) & MASK) * 5 + 0x52DCE729) & MASK
        h2 ^= (rotl((k2 * c2) & MASK, 33) * c1) & MASK
        h2 = (((rotl(h2, 31) + h1) & MASK) * 5 + 0x38495AB5) & MASK
    tail = data[whole:]
    k1, k2 = struct.unpack("<QQ", tail + bytes(16 - len(tail)))
    if len(tail) > 8:
        h2 ^= (rotl((k2 * c2) & MASK, 33) * c1) & MASK
    if tail:
        h1 ^= (rotl((k1 * c1) & MASK, 31) * c2) & MASK
    h1 ^= len(data)
    h2 ^= len(data)
    h1 = (h1 + h2) & MASK
    h2 = (h2 + h1) & MASK
    h1, h2 = fmix(h1), fmix(h2)
    h1 = (h1 + h2) & MASK
    return h1, (h2 + h1) & MASK


def string_bytes(text):
    encoded = text.encode()
    return struct.pack("<Q", len(encoded)) + encoded


OTHER = Tovlin.MurmurHash().append("other")
OTHER_BYTES = struct.pack("<QQ", *murmur3_x64_128(string_bytes("other")))

# (label, values appended in order, the bytes they stand for)
APPENDS = [
    ("nothing", [], b""),
    ("bools", [True, False], b"\x01\x00"),
    ("a NumPy bool", [np.bool_(True)], b"\x01"),
    ("ints", [1, -2, 2**63 - 1], struct.pack("<qqq", 1, -2, 2**63 - 1)),
    ("a NumPy int", [np.int32(-7)], struct.pack("<q", -7)),
    ("floats", [0.5, -0.0], struct.pack("<dd", 0.5, -0.0)),
    ("bytes", [b"\x00\xff\x10"], b"\x00\xff\x10"),
    ("a str", ["caf\u00e9"], string_bytes("caf\u00e9")),
    ("another hash", [OTHER], OTHER_BYTES),
    ("a mix past a buffer", [True, 3, "x" * 200, 0.25, OTHER, b"end"],
     b"\x01" + struct.pack("<q", 3) + string_bytes("x" * 200) + struct.pack("<d", 0.25) + OTHER_BYTES + b"end"),
]


@pytest.mark.parametrize("values, data", [case[1:] for case in APPENDS], ids=[case[0] for case in APPENDS])
def test_append_hashes_the_documented_bytes(values, data):
    h = Tovlin.MurmurHash()
    for value in values:
        assert h.append(value) is h
    h1, h2 = murmur3_x64_128(data)
    assert (h.h1(), h.h2()) == (h1, h2)
    assert str(h) == h.toString() == "{:016x}{:016x}".format(h1, h2)
    assert repr(h) == "<Tovlin.MurmurHash {}>".format(str(h))


def test_hashes_compare_by_value_and_copy_on_their_own():
    h = Tovlin.MurmurHash().append("shader")
    copy = Tovlin.MurmurHash(h)
    assert copy == h and not copy != h
    copy.append(1)
    assert copy != h and h == Tovlin.MurmurHash().append("shader")
    assert h != "shader" and not h == str(h)
    with pytest.raises(TypeError):
        hash(h)  # changed by append(), so not a dict key; str(h) is


@pytest.mark.parametrize("value", [None, [1], 2**64, np.float32(0.5), 1j, Tovlin.IntData(1)],
                         ids=["None", "a list", "an int past 64 bits", "a NumPy float32", "a complex", "an object"])
def test_append_refuses_other_types(value):
    with pytest.raises(TypeError, match="incompatible function arguments"):
        Tovlin.MurmurHash().append(value)


def moved_point(mesh):
    mesh["P"].data.writable()[4, 2] = 0.5
    return mesh


def shared_uv(mesh):
    mesh["uv"].indices.writable()[7] = 3
    return mesh


def varying_colours(mesh):
    colours = mesh["Cs"].data
    mesh["Cs"] = TovlinScene.PrimitiveVariable(TovlinScene.PrimitiveVariable.Varying, colours)
    return mesh


def sharper_crease(mesh):
    mesh.setCreases(np.array([2], dtype=np.int32), np.array([1, 4], dtype=np.int32),
                    np.array([2.75], dtype=np.float32))
    return mesh


def another_name(mesh):
    mesh["heat"] = mesh["temperature"]
    del mesh["temperature"]
    return mesh


# (label, a change of one value of make_mesh())
MESH_CHANGES = [
    ("a point moved", moved_point),
    ("a face-varying index", shared_uv),
    ("an interpolation", varying_colours),
    ("a crease sharpness", sharper_crease),
    ("a variable's name", another_name),
]


@pytest.mark.parametrize("change", [case[1] for case in MESH_CHANGES], ids=[case[0] for case in MESH_CHANGES])
def test_a_change_of_one_value_changes_the_hash(change):
    mesh = make_mesh()
    before = mesh.hash()
    assert change(mesh).hash() != before
    assert make_mesh().hash() == before


@pytest.mark.parametrize("make, still, moved", [case[1:] for case in OBJECTS], ids=[case[0] for case in OBJECTS])
def test_equal_objects_hash_alike(make, still, moved):
    first = make(still)
    assert make(still).hash() == first.hash() == first.copy().hash()
    assert make(moved).hash() != first.hash()


@pytest.mark.parametrize("a, b", [
    (Tovlin.FloatData(0.0), Tovlin.FloatData(-0.0)),
    (Tovlin.FloatData(1.0), Tovlin.DoubleData(1.0)),
    (Tovlin.IntVectorData([1, 2]), Tovlin.IntVectorData([2, 1])),
    (Tovlin.StringData("a"), Tovlin.StringData("a ")),
], ids=["a float's sign", "the class", "the order", "a string"])
def test_data_that_differ_hash_apart(a, b):
    assert a.hash() != b.hash()


def test_hash_appends_to_a_given_hash():
    mesh = make_mesh()
    empty = Tovlin.MurmurHash()
    mesh.hash(empty)
    assert empty == mesh.hash()
    prefixed, prefixed_again = Tovlin.MurmurHash().append("prefix"), Tovlin.MurmurHash().append("prefix")
    mesh.hash(prefixed)
    make_mesh().hash(prefixed_again)
    assert prefixed == prefixed_again != mesh.hash()
    with pytest.raises(TypeError):
        mesh.hash("not a hash")


def test_hash_is_the_same_in_another_process():
    script = "import sys; sys.path.insert(0, sys.argv[1]); import conftest; print(conftest.make_mesh().hash())"
    other = subprocess.run([sys.executable, "-c", script, os.path.dirname(__file__)], check=True,
                           capture_output=True, text=True).stdout.strip()
    assert other == str(make_mesh().hash())
