# Copyright Contributors to the TovlinArnold project.
# SPDX-License-Identifier: BSD-3-Clause

"""Several Python threads convert at once (the GIL is released while converting), also through one
InstancingConverter, and the universe cannot end under them."""

import threading

import Tovlin
import TovlinArnold
import TovlinScene
import ai
from conftest import OBJECTS, scene_blocks

THREADS = 8
OBJECTS_PER_THREAD = 50


def convert_many(thread, errors):
    try:
        for i in range(OBJECTS_PER_THREAD):
            for name, make, still, moved in OBJECTS:
                TovlinArnold.NodeAlgo.convert([make(still), make(moved)], 0.0, 1.0, f"{name}{thread}_{i}")
    except Exception as error:  # reported by the main thread
        errors.append(error)


def test_threads_convert_at_once(universe):
    errors = []
    threads = [threading.Thread(target=convert_many, args=(t, errors)) for t in range(THREADS)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert errors == []
    nodes = ai.AiUniverseGetNodes(None, ai.AI_NODE_SHAPE | ai.AI_NODE_CAMERA)
    assert len(nodes) == THREADS * OBJECTS_PER_THREAD * len(OBJECTS)
    assert ai.AiNodeGetName(ai.AiNodeLookUpByName(None, f"mesh{THREADS - 1}_0")) == f"mesh{THREADS - 1}_0"


def test_universe_ends_between_running_conversions():
    started = threading.Event()
    outcome = []

    def convert_children(parent):
        try:
            for i in range(1000000):
                TovlinArnold.NodeAlgo.convert(OBJECTS[0][1](), f"child{i}", parent)
                started.set()
        except Exception as error:
            outcome.append(error)

    with TovlinArnold.UniverseBlock(True):
        thread = threading.Thread(target=convert_children, args=(ai.AiNode(None, "sphere", "parent"),))
        thread.start()
        started.wait()
    thread.join()
    assert [type(error) for error in outcome] == [ai.UniverseEndedError]


def make_warning_mesh(still):
    """A mesh whose conversion warns once, about its short primitive variable."""
    mesh = OBJECTS[0][1](still)
    mesh["short"] = TovlinScene.PrimitiveVariable(TovlinScene.PrimitiveVariable.Vertex,
                                                  Tovlin.FloatVectorData([1.0, 2.0]))
    return mesh


# (name, builder, still value, moved value) of every shape object, and one that warns.
SHAPES = [case for case in OBJECTS if case[0] != "camera"] + [("warning", make_warning_mesh, 0.0, 1.0)]


def convert_repeats(converter, thread, start, contexts, errors):
    """Converts fresh equal copies of every shape object, still and moving, with a Python handler (which takes
    the GIL while other threads wait for the shape being made)."""
    try:
        with Tovlin.MessageHandler.Scope(lambda level, context, message: contexts.append(context)):
            start.wait()
            for i in range(OBJECTS_PER_THREAD):
                for name, make, still, moved in SHAPES:
                    converter.convert(make(still), f"{name}_{thread}_{i}")
                    converter.convert([make(still), make(moved)], 0.0, 1.0, f"{name}Moving_{thread}_{i}")
    except Exception as error:  # reported by the main thread
        errors.append(error)


def test_threads_instance_through_one_converter(universe, tmp_path):
    converter = TovlinArnold.InstancingConverter()
    start = threading.Barrier(THREADS)
    contexts, errors = [], []
    threads = [threading.Thread(target=convert_repeats, args=(converter, t, start, contexts, errors))
               for t in range(THREADS)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(timeout=120)
    assert not any(thread.is_alive() for thread in threads)
    assert errors == []

    path = tmp_path / "scene.ass"
    assert ai.AiSceneWrite(None, str(path))
    blocks = scene_blocks(path.read_text())
    shapes = {name for name, block in blocks.items() if not block.startswith(("ginstance", "options"))}
    instances = {name: block for name, block in blocks.items() if block.startswith("ginstance")}
    # One shape per distinct object, made by whichever thread came first; every other copy instances it.
    assert sorted(name.split("_")[0] for name in shapes) == sorted(
        name + suffix for name, *_ in SHAPES for suffix in ("", "Moving"))
    assert len(instances) == THREADS * OBJECTS_PER_THREAD * len(SHAPES) * 2 - len(shapes)
    for name, block in instances.items():
        drawn = next(line.split()[1] for line in block.splitlines() if line.split()[0] == "node")
        assert drawn in shapes and drawn.split("_")[0] == name.split("_")[0]
    # Only the two conversions of the warning mesh warned.
    assert contexts == ["ShapeAlgo::convertPrimitiveVariable"] * 2
