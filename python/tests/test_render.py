# Copyright Contributors to the TovlinArnold project.
# SPDX-License-Identifier: BSD-3-Clause

"""Rendering from Python: a converted sphere seen through an orthographic camera, and the render's errors."""

import pytest

import TovlinArnold
import TovlinScene
import ai


def orthographic_render_setup(tmp_path):
    """A unit sphere converted into the universe, an orthographic camera over it and a PNG output."""
    TovlinArnold.NodeAlgo.convert(TovlinScene.SpherePrimitive(1.0), "/sphere")
    camera = ai.AiNode(None, "ortho_camera", "/camera")
    ai.AiNodeSetMatrix(camera, "matrix", ((1, 0, 0, 0), (0, 1, 0, 0), (0, 0, 1, 0), (0, 0, 5, 1)))
    ai.AiNodeSetVec2(camera, "screen_window_min", (-2.0, -2.0))
    ai.AiNodeSetVec2(camera, "screen_window_max", (2.0, 2.0))
    options = ai.AiNodeLookUpByName(None, "options")
    ai.AiNodeSetInt(options, "xres", 32)
    ai.AiNodeSetInt(options, "yres", 32)
    ai.AiNode(None, "box_filter", "/filter")
    driver = ai.AiNode(None, "driver_png", "/driver")
    ai.AiNodeSetStr(driver, "filename", str(tmp_path / "sphere.png"))
    outputs = ai.AiArrayAllocate(1, 1, ai.AI_TYPE_STRING)
    ai.AiArraySetStr(outputs, 0, "RGBA RGBA /filter /driver")
    ai.AiNodeSetArray(options, "outputs", outputs)


def test_a_converted_sphere_renders_to_its_driver(tmp_path):
    with TovlinArnold.UniverseBlock(True):
        orthographic_render_setup(tmp_path)
        assert ai.AiRender(ai.AI_RENDER_MODE_CAMERA) == ai.AI_SUCCESS
        assert not ai.AiRendering()
    assert (tmp_path / "sphere.png").stat().st_size > 0


def test_a_render_without_outputs_says_so(tmp_path):
    with TovlinArnold.UniverseBlock(True):
        orthographic_render_setup(tmp_path)
        ai.AiNodeSetArray(ai.AiNodeLookUpByName(None, "options"), "outputs", ai.AiArrayAllocate(0, 1, ai.AI_TYPE_STRING))
        assert ai.AiRender() == ai.AI_ERROR_NO_OUTPUTS


def test_a_link_takes_one_output_component_or_is_refused():
    with TovlinArnold.UniverseBlock(True):
        source = ai.AiNode(None, "utility", "/source")
        target = ai.AiNode(None, "utility", "/target")
        assert ai.AiNodeLinkOutput(source, "g", target, "color")
        assert ai.AiNodeGetLink(target, "color") == source
        assert not ai.AiNodeLinkOutput(source, "w", target, "opacity")
        assert ai.AiNodeGetLink(target, "opacity") is None


LINKS = [
    ("whole output", "checker1", -1),
    ("red", "checker1.r", 0),
    ("green", "checker1.g", 1),
    ("alpha", "checker1.a", 3),
    ("quoted z", '"checker1.z"', 2),
]


@pytest.mark.parametrize("value, component", [case[1:] for case in LINKS], ids=[case[0] for case in LINKS])
def test_a_link_gives_the_output_component_it_links(tmp_path, value, component):
    scene = tmp_path / "link.ass"
    scene.write_text(
        "image\n{\n name checker1\n}\nstandard_surface\n{\n name surface\n base_color " + value + "\n}\n")
    with TovlinArnold.UniverseBlock(True):
        assert ai.AiSceneLoad(None, str(scene))
        checker = ai.AiNodeLookUpByName(None, "checker1")
        surface = ai.AiNodeLookUpByName(None, "surface")
        assert ai.AiNodeGetLink(surface, "base_color", component=True) == (checker, component)
        assert ai.AiNodeGetLink(surface, "base_color") == checker
        assert ai.AiNodeGetLink(surface, "base_color", False) == checker


def test_an_unlinked_parameter_gives_no_node_and_no_component():
    with TovlinArnold.UniverseBlock(True):
        surface = ai.AiNode(None, "standard_surface", "/surface")
        assert ai.AiNodeGetLink(surface, "base_color", component=True) == (None, -1)
        assert ai.AiNodeGetLink(surface, "base_color") is None
