// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

// The up axis a file states, and the framing camera keeping it up in the picture unless --up chooses one.

#include "CommandRun.h"
#include "Pictures.h"
#include "ToolFixtures.h"

#include "RenderSetup.h"

#include <assimp/metadata.h>
#include <assimp/scene.h>

#include <boost/format.hpp>

using namespace TovlinArnoldTool;
using namespace TovlinArnoldToolTest;

namespace
{

using UpAxisTest = HostTest;

std::string describe(const std::optional<SignedAxis> &axis)
{
    return axis ? boost::str(boost::format("axis %i sign %i") % axis->axis % axis->sign) : "none";
}

// The metadata's "UpAxis" and "UpAxisSign" as Assimp's FBX reader gives them; axes out of range are warned
// about and not taken.
TEST_F(UpAxisTest, TheSceneMetadataStatesTheUpAxis)
{
    const struct
    {
        const char *label;
        std::optional<int32_t> axis, sign;
        std::optional<SignedAxis> expected;
        bool warned;
    } cases[] = {
        {"no up axis", std::nullopt, std::nullopt, std::nullopt, false},
        {"a sign alone", std::nullopt, -1, std::nullopt, false},
        {"z up", 2, 1, SignedAxis{2, 1}, false},
        {"z up without a sign", 2, std::nullopt, SignedAxis{2, 1}, false},
        {"y up", 1, 1, SignedAxis{1, 1}, false},
        {"down the x axis", 0, -1, SignedAxis{0, -1}, false},
        {"an axis beyond z", 3, 1, std::nullopt, true},
        {"a negative axis", -1, 1, std::nullopt, true},
        {"a sign of 0", 2, 0, std::nullopt, true},
    };
    size_t warnings = 0;
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.label);
        aiScene scene;
        scene.mMetaData = new aiMetadata;
        if (c.axis)
        {
            scene.mMetaData->Add("UpAxis", *c.axis);
        }
        if (c.sign)
        {
            scene.mMetaData->Add("UpAxisSign", *c.sign);
        }
        EXPECT_EQ(describe(statedUpAxis(scene, "up.fbx")), describe(c.expected));
        warnings += c.warned;
        ASSERT_EQ(messages().size(), warnings);
        if (c.warned)
        {
            EXPECT_NE(messages().back().message.find("\"up.fbx\" states an up axis"), std::string::npos)
                << messages().back().message;
        }
    }
}

// Of the formats whose files are often made with z up, only FBX states its axis; Collada's and 3DS's readers
// turn theirs to y in the root node and state none, so their axis is not taken twice.
TEST_F(UpAxisTest, OnlyReadersThatKeepTheirAxisStateIt)
{
    SKIP_WITHOUT_MODELS();
    const struct
    {
        const char *model;
        std::optional<SignedAxis> expected;
    } cases[] = {
        {"FBX/box.fbx", SignedAxis{1, 1}},
        {"Collada/cameras.dae", std::nullopt}, // Z_UP, turned by the reader
        {"3DS/fels.3ds", std::nullopt},
        {"glTF2/BoxTextured-glTF/BoxTextured.gltf", std::nullopt},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.model);
        const HostScene scene = importFile(modelPath(c.model));
        ASSERT_FALSE(scene.objects.empty());
        for (const SceneObject &object : scene.objects)
        {
            EXPECT_EQ(describe(object.statedUp), describe(c.expected)) << object.name;
        }
    }
}

SceneObject objectStating(std::optional<SignedAxis> up)
{
    SceneObject object{"/object", {}, {}, {}};
    object.statedUp = up;
    return object;
}

// --up wins; else the axis the files state, where they agree; else y.
TEST_F(UpAxisTest, TheFramingCameraTakesTheChosenElseTheStatedAxis)
{
    const SignedAxis z{2, 1}, y{1, 1}, minusX{0, -1};
    const struct
    {
        const char *label;
        char chosen;
        std::vector<std::optional<SignedAxis>> stated;
        SignedAxis expected;
        bool warned;
    } cases[] = {
        {"nothing stated", 0, {std::nullopt}, y, false},
        {"no objects", 0, {}, y, false},
        {"z stated", 0, {z}, z, false},
        {"-x stated beside a file stating none", 0, {std::nullopt, minusX, minusX}, minusX, false},
        {"--up y over a stated z", 'y', {z}, y, false},
        {"--up z over a stated y", 'z', {y}, z, false},
        {"files stating different axes", 0, {z, std::nullopt, y}, y, true},
        {"--up z over files stating different axes", 'z', {z, y}, z, false},
    };
    size_t warnings = 0;
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.label);
        HostScene scene;
        for (const std::optional<SignedAxis> &up : c.stated)
        {
            scene.objects.push_back(objectStating(up));
        }
        RenderSettings settings;
        settings.up = c.chosen;
        EXPECT_EQ(describe(framingUpAxis(scene, settings)), describe(c.expected));
        warnings += c.warned;
        EXPECT_EQ(messages().size(), warnings);
    }
}

/// An ASCII FBX file stating the up axis `axis` of sign `sign`, holding a pyramid four units tall on a base
/// two units wide, its apex along that axis and sign.
std::string pyramidFbx(int axis, int sign)
{
    std::string vertices;
    const int corners[][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const auto &corner : corners)
    {
        int p[3];
        p[axis] = 0, p[(axis + 1) % 3] = corner[0], p[(axis + 2) % 3] = corner[1];
        vertices += boost::str(boost::format("%i,%i,%i,") % p[0] % p[1] % p[2]);
    }
    int apex[3] = {0, 0, 0};
    apex[axis] = 4 * sign;
    vertices += boost::str(boost::format("%i,%i,%i") % apex[0] % apex[1] % apex[2]);
    return boost::str(boost::format(R"(; FBX 7.4.0 project file
FBXHeaderExtension:  {
	FBXHeaderVersion: 1003
	FBXVersion: 7400
}
GlobalSettings:  {
	Version: 1000
	Properties70:  {
		P: "UpAxis", "int", "Integer", "",%i
		P: "UpAxisSign", "int", "Integer", "",%i
	}
}
Objects:  {
	Geometry: 100, "Geometry::Pyramid", "Mesh" {
		Vertices: *15 {
			a: %s
		}
		PolygonVertexIndex: *16 {
			a: 0,3,2,-2,0,1,-5,1,2,-5,2,3,-5,3,0,-5
		}
		GeometryVersion: 124
	}
	Model: 200, "Model::Pyramid", "Mesh" {
		Version: 232
	}
}
Connections:  {
	C: "OO",200,0
	C: "OO",100,200
}
)") % axis % sign % vertices);
}

/// The first and last rows, and the first and last columns, of the pixels the picture covers (alpha above a
/// half), and the columns covered in each row.
struct Coverage
{
    int top, bottom, left, right;
    std::vector<int> columnsOfRow;
};

Coverage coverage(const Picture &picture)
{
    Coverage c{picture.height, -1, picture.width, -1, std::vector<int>(size_t(picture.height), 0)};
    for (int y = 0; y < picture.height; ++y)
    {
        for (int x = 0; x < picture.width; ++x)
        {
            if (picture.at(x, y, 3) > 0.5f)
            {
                c.top = std::min(c.top, y), c.bottom = std::max(c.bottom, y);
                c.left = std::min(c.left, x), c.right = std::max(c.right, x);
                ++c.columnsOfRow[size_t(y)];
            }
        }
    }
    return c;
}

// A pyramid rendered through the framing camera stands on its base, apex up, when the camera takes the
// axis its file states: the silhouette is taller than wide, its top row (the apex) is above the picture's
// centre and a few pixels wide, and a quarter of the way down it is narrower than three quarters of the
// way down. Seen with another axis up (--up given), it lies on its side: wider than tall.
TEST(UpAxisPictureTest, TheFramingCameraKeepsTheStatedAxisUpUnlessUpIsGiven)
{
    const struct
    {
        const char *label;
        int axis, sign;
        const char *option;
        bool upright;
    } cases[] = {
        {"a file stating z up", 2, 1, "", true},
        {"a file stating y up", 1, 1, "", true},
        {"a file stating -z up", 2, -1, "", true},
        {"a file stating x up", 0, 1, "", true},
        {"--up y over a file stating z up", 2, 1, "--up y", false},
        {"--up z over a file stating y up", 1, 1, "--up z", false},
    };
    const std::filesystem::path model = temporaryPath("pyramid.fbx");
    const std::filesystem::path image = temporaryPath("pyramid.exr");
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.label);
        writeFile(model, pyramidFbx(c.axis, c.sign));
        const CommandRun run = runCommand(quoted(model) + " --render " + quoted(image) +
                                          " --resolution 64x64 --samples 1 " + c.option);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.err.find(" 0 warnings, 0 errors"), std::string::npos) << run.err;
        const Picture picture = readPicture(image);
        ASSERT_EQ(picture.width, 64);
        ASSERT_EQ(picture.channels, 4);
        const Coverage covered = coverage(picture);
        ASSERT_GT(covered.bottom, covered.top);
        const int height = covered.bottom - covered.top + 1, width = covered.right - covered.left + 1;
        if (!c.upright)
        {
            EXPECT_GT(width, height);
            continue;
        }
        EXPECT_GT(height, width);
        EXPECT_LT(covered.top, 32);
        EXPECT_LE(covered.columnsOfRow[size_t(covered.top)], 4);
        EXPECT_LT(covered.columnsOfRow[size_t(covered.top + height / 4)],
                  covered.columnsOfRow[size_t(covered.top + 3 * height / 4)]);
    }
    std::filesystem::remove(model);
    std::filesystem::remove(image);
}

} // namespace
