# Copyright Contributors to the TovlinArnold project.
# SPDX-License-Identifier: BSD-3-Clause

"""Several Python threads convert at once (the GIL is released while converting), and the universe cannot end
under them."""

import threading

import TovlinArnold
import ai
from conftest import OBJECTS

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
