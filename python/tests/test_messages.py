# Copyright Contributors to the TovlinArnold project.
# SPDX-License-Identifier: BSD-3-Clause

"""Messages reach Python handlers (callables, subclasses, the capturing handler) from any thread, and an
exception raised in a handler comes back to the Python caller of the call that sent the message."""

import threading

import numpy as np
import pytest

import Tovlin
import TovlinArnold
import TovlinScene
from conftest import make_sphere

Warning = Tovlin.Msg.Level.Warning


def partial_sphere():
    return TovlinScene.SpherePrimitive(1, -0.5)


def test_capturing_handler_sees_conversion_warnings(universe, capture):
    TovlinArnold.SphereAlgo.convert(partial_sphere(), "partial")
    assert [(m.level, m.context, m.message) for m in capture.messages] == [
        (Warning, "TovlinArnold::SphereAlgo::convert", "zMin not supported")]


def test_callable_and_subclass_handlers():
    seen = []

    class Handler(Tovlin.MessageHandler):
        def handle(self, level, context, message):
            seen.append(("subclass", level, context, message))

    with Tovlin.MessageHandler.Scope(lambda *args: seen.append(("callable",) + args)):
        Tovlin.msg(Warning, "outer", "one")
        with Tovlin.MessageHandler.Scope(Handler()):
            Tovlin.msg(Tovlin.Msg.Level.Info, "inner", "two")
        Tovlin.msg(Warning, "outer", "three")
    assert seen == [("callable", Warning, "outer", "one"), ("subclass", Tovlin.Msg.Level.Info, "inner", "two"),
                    ("callable", Warning, "outer", "three")]


def test_exception_in_a_handler_reaches_the_caller(universe):
    calls = []

    def handler(level, context, message):
        calls.append(message)
        raise ValueError("handler failed on " + message)

    with Tovlin.MessageHandler.Scope(handler):
        sphere = partial_sphere()
        sphere.setThetaMax(180)
        with pytest.raises(ValueError, match="^handler failed on zMin not supported$"):
            TovlinArnold.SphereAlgo.convert(sphere, "partial")
        # The conversion went on: both warnings were sent, and the node exists.
        assert calls == ["zMin not supported", "thetaMax not supported"]
        with pytest.raises(ValueError):
            Tovlin.msg(Warning, "context", "direct")


def test_scopes_must_end_in_order():
    outer = Tovlin.MessageHandler.Scope(lambda *args: None)
    inner = Tovlin.MessageHandler.Scope(lambda *args: None)
    outer.__enter__()
    inner.__enter__()
    with pytest.raises(ValueError, match="after the scopes started within it"):
        outer.__exit__(None, None, None)
    inner.__exit__(None, None, None)
    outer.__exit__(None, None, None)


def test_handler_must_be_callable():
    with pytest.raises(TypeError, match="must be a Tovlin.MessageHandler or a callable"):
        Tovlin.MessageHandler.Scope(3)


def test_messages_of_other_threads_reach_the_default_handler(universe):
    seen = []
    lock = threading.Lock()

    def handler(level, context, message):
        with lock:
            seen.append(message)

    Tovlin.MessageHandler.setDefaultHandler(handler)
    try:
        threads = [threading.Thread(target=TovlinArnold.SphereAlgo.convert, args=(partial_sphere(), f"s{i}"))
                   for i in range(8)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
    finally:
        Tovlin.MessageHandler.setDefaultHandler(None)
    assert seen == ["zMin not supported"] * 8


def test_object_model_exceptions_have_their_text():
    with pytest.raises(Tovlin.Exception) as error:
        TovlinScene.MeshPrimitive(np.array([-1], dtype=np.int32), np.array([], dtype=np.int32))
    assert isinstance(error.value, Exception) and str(error.value)
    with pytest.raises(Tovlin.Exception) as error:
        TovlinScene.CurvesAlgo.resamplePrimitiveVariable(
            TovlinScene.CurvesPrimitive(np.array([4], dtype=np.int32), Tovlin.CubicBasisf.bezier()),
            TovlinScene.PrimitiveVariable(TovlinScene.PrimitiveVariable.Vertex, Tovlin.CompoundData()),
            TovlinScene.PrimitiveVariable.Varying)
    assert str(error.value) == (
        "CurvesAlgo::resamplePrimitiveVariable: the Vertex variable holds 0 values, but the curves need 4.")
