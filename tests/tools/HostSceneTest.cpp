// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "CommandRun.h"
#include "ToolFixtures.h"

#include "BlendCamera.h"
#include "CheckedImport.h"
#include "Convert.h"
#include "HostScene.h"

#include "Tovlin/Exception.h"
#include "Tovlin/VectorTypedData.h"
#include "TovlinScene/MeshPrimitive.h"

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <unistd.h>

#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <tuple>

using namespace TovlinArnoldTool;
using namespace TovlinArnoldToolTest;

namespace
{

/// What a scene holds, summed over its meshes, point clouds and cameras: counted once from Assimp's own
/// import of a file and once from the nodes the conversion made.
struct Counts
{
    size_t meshes = 0;
    size_t faces = 0;
    size_t faceCorners = 0;
    // Vertices of polygon meshes only; those of a point cloud go to points.
    size_t vertices = 0;
    size_t meshesWithNormals = 0;
    size_t meshesWithUvs = 0;
    size_t pointClouds = 0;
    size_t points = 0;
    size_t cameras = 0;

    // EXPECT_EQ compares two Counts through this operator, so a field added to the struct but left
    // out of both ties would go unchecked.
    bool operator==(const Counts &o) const
    {
        return std::tie(meshes, faces, faceCorners, vertices, meshesWithNormals, meshesWithUvs, pointClouds,
                        points, cameras) == std::tie(o.meshes, o.faces, o.faceCorners, o.vertices,
                                                     o.meshesWithNormals, o.meshesWithUvs, o.pointClouds,
                                                     o.points, o.cameras);
    }
};

// GoogleTest finds this operator by argument lookup and uses it to print both sides of a failed
// comparison. Without it the failure would show raw bytes instead of the count that differs.
std::ostream &operator<<(std::ostream &stream, const Counts &c)
{
    return stream << "{meshes " << c.meshes << ", faces " << c.faces << ", face-corners " << c.faceCorners
                  << ", vertices " << c.vertices << ", with normals " << c.meshesWithNormals << ", with uvs "
                  << c.meshesWithUvs << ", point clouds " << c.pointClouds << ", points " << c.points
                  << ", cameras " << c.cameras << "}";
}

// A mask test, so a mesh that mixes lines with triangles is held to be one of lines. A mesh
// without faces is not, whatever types it declares; countMeshReferences then takes it for a point
// cloud.
bool holdsLines(const aiMesh &mesh)
{
    return mesh.mNumFaces && (mesh.mPrimitiveTypes & aiPrimitiveType_LINE);
}

// Walks the node tree and counts a mesh once for each node that refers to it, not once for each
// entry in the scene's mesh array. A mesh placed by two nodes therefore adds 2 to the meshes and
// twice its faces, which matches universeCounts, where an instance counts as a full shape.
void countMeshReferences(const aiScene &scene, const aiNode &node, Counts &counts)
{
    for (unsigned i = 0; i < node.mNumMeshes; ++i)
    {
        const aiMesh &mesh = *scene.mMeshes[node.mMeshes[i]];
        if (holdsLines(mesh))
        {
            continue;
        }
        // Points have to be the only declared type here, whereas a single line bit is enough to
        // skip a mesh above. The points are counted by vertices because a cloud may come without
        // any faces.
        if (!mesh.mNumFaces || mesh.mPrimitiveTypes == aiPrimitiveType_POINT)
        {
            ++counts.pointClouds;
            counts.points += mesh.mNumVertices;
            continue;
        }
        ++counts.meshes;
        counts.faces += mesh.mNumFaces;
        counts.vertices += mesh.mNumVertices;
        for (unsigned f = 0; f < mesh.mNumFaces; ++f)
        {
            counts.faceCorners += mesh.mFaces[f].mNumIndices;
        }
        // HasNormals and HasTextureCoords return bool, so each adds 0 or 1 per reference to the
        // mesh. Only the first uv set counts, as the converted side looks at uvlist alone.
        counts.meshesWithNormals += mesh.HasNormals();
        counts.meshesWithUvs += mesh.HasTextureCoords(0);
    }
    for (unsigned i = 0; i < node.mNumChildren; ++i)
    {
        countMeshReferences(scene, *node.mChildren[i], counts);
    }
}

// Gives the expected side of the comparison. Post-processing can change the numbers of faces and
// vertices, so the steps passed here have to be those of the import under test. A file that Assimp
// cannot read yields zero for every count.
Counts assimpCounts(const std::string &path)
{
    Assimp::Importer importer;
    const aiScene *scene = importer.ReadFile(path, assimpPostProcessSteps);
    Counts counts;
    if (scene)
    {
        // The importer owns the scene and frees it on return, so everything needed is copied into
        // counts first. Cameras are taken from the scene's total rather than from the tree walk.
        countMeshReferences(*scene, *scene->mRootNode, counts);
        counts.cameras = scene->mNumCameras;
    }
    return counts;
}

// Gives the actual side of the comparison, read back from the Arnold nodes rather than from the
// HostScene, so that it covers the import and the conversion together.
Counts universeCounts()
{
    Counts counts;
    // The pair is taken by value because type is overwritten below for instances.
    for (auto [name, type] : universeNodes())
    {
        // An instance counts as the shape it instances.
        const AtNode *n = node(name);
        // Follows the instance to its source and carries on as if that shape stood here. For two
        // polymeshes and two ginstances of the first one, this gives 4 meshes, the same number as
        // Assimp's four node references; without it the result would be 2.
        if (type == "ginstance")
        {
            n = static_cast<const AtNode *>(AiNodeGetPtr(n, AtString("node")));
            type = nodeType(n);
        }
        if (type == "polymesh")
        {
            ++counts.meshes;
            // Arnold keeps one nsides entry per face, one vidxs entry per face corner and one
            // vlist entry per vertex, so the array lengths are the counts. Two triangles sharing
            // an edge give 2, 6 and 4.
            counts.faces += elementCount(n, "nsides");
            counts.faceCorners += elementCount(n, "vidxs");
            counts.vertices += elementCount(n, "vlist");
            counts.meshesWithNormals += elementCount(n, "nlist") > 0;
            counts.meshesWithUvs += elementCount(n, "uvlist") > 0;
        }
        else if (type == "points")
        {
            ++counts.pointClouds;
            counts.points += elementCount(n, "points");
        }
        else if (type == "persp_camera" || type == "ortho_camera")
        {
            ++counts.cameras;
        }
    }
    return counts;
}

struct Model
{
    // Becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores and has to differ from the other rows.
    const char *label;
    const char *path;
    /// Meshes of lines, which are skipped with a warning each.
    size_t lineMeshes;
};

const Model g_models[] = {
    {"ObjBox", "OBJ/box.obj", 0},
    {"ObjSpiderWithUvsAndNormals", "OBJ/spider.obj", 0},
    {"ObjPointsLinesAndPolygons", "OBJ/testmixed.obj", 1},
    {"GltfCameras", "glTF2/cameras/Cameras.gltf", 0},
    {"GlbEngineOfManyMeshesAndACamera", "glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb", 0},
    {"PlyPointCloud", "PLY/points.ply", 0},
    {"ColladaDuckWithACamera", "Collada/duck.dae", 0},
    {"FbxBox", "FBX/box.fbx", 0},
    {"Stl", "STL/Spider_ascii.stl", 0},
};

// Kept apart from ImportTest because TEST_P needs a fixture that carries a parameter, while the
// TEST_F cases below have none.
class ModelTest : public HostTest, public ::testing::WithParamInterface<Model>
{
};

class ImportTest : public HostTest
{
};

/// A glTF file with one triangle under two nested, translated nodes, with normals, two uv sets and colours.
class GltfFile
{
public:
    // The process id in the directory name keeps test programs that run side by side apart. Two
    // objects within one process would share the directory, and the first to be destroyed would
    // delete it for both, so a test should hold one at a time.
    GltfFile()
        : m_directory(std::filesystem::temp_directory_path() / ("tovlin-arnold-" + std::to_string(getpid())))
    {
        std::filesystem::create_directories(m_directory);
        // The byte offsets in the JSON below follow from this layout. The blocks hold 9, 9, 6, 6
        // and 12 floats of 4 bytes, so they start at 0, 36, 72, 96 and 120 and end at 168, the
        // declared byteLength. A change to any block means updating the views after it.
        const std::vector<float> buffer{
            0,    0,     0,     1,     0,    0,     0, 1, 0,          // POSITION
            0,    0,     1,     0,     0,    1,     0, 0, 1,          // NORMAL
            0,    0,     1,     0,     0,    1,                       // TEXCOORD_0
            0.5f, 0.25f, 0.75f, 0.25f, 0.5f, 0.75f,                   // TEXCOORD_1
            1,    0,     0,     1,     0,    1,     0, 1, 0, 0, 1, 1, // COLOR_0
        };
        // The stream is a temporary that closes at the end of the statement, so the data is
        // written out before anything opens the file. The JSON refers to it by a relative uri,
        // which is why both files lie in the same directory.
        std::ofstream(m_directory / "triangle.bin", std::ios::binary)
            .write(reinterpret_cast<const char *>(buffer.data()), buffer.size() * sizeof(float));
        std::ofstream(path()) << R"({
  "asset": {"version": "2.0"},
  "scene": 0,
  "scenes": [{"nodes": [0]}],
  "nodes": [{"name": "parent", "translation": [1, 2, 3], "children": [1]},
            {"name": "child", "translation": [10, 0, 0], "mesh": 0}],
  "meshes": [{"name": "triangle", "primitives": [{"attributes":
             {"POSITION": 0, "NORMAL": 1, "TEXCOORD_0": 2, "TEXCOORD_1": 3, "COLOR_0": 4}}]}],
  "buffers": [{"uri": "triangle.bin", "byteLength": 168}],
  "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 36},
                  {"buffer": 0, "byteOffset": 36, "byteLength": 36},
                  {"buffer": 0, "byteOffset": 72, "byteLength": 24},
                  {"buffer": 0, "byteOffset": 96, "byteLength": 24},
                  {"buffer": 0, "byteOffset": 120, "byteLength": 48}],
  "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3",
                 "min": [0, 0, 0], "max": [1, 1, 0]},
                {"bufferView": 1, "componentType": 5126, "count": 3, "type": "VEC3"},
                {"bufferView": 2, "componentType": 5126, "count": 3, "type": "VEC2"},
                {"bufferView": 3, "componentType": 5126, "count": 3, "type": "VEC2"},
                {"bufferView": 4, "componentType": 5126, "count": 3, "type": "VEC4"}]
})";
    }

    // Also runs when a failed ASSERT leaves the test early, so no files stay behind.
    ~GltfFile() { std::filesystem::remove_all(m_directory); }

    std::string path() const { return (m_directory / "triangle.gltf").string(); }

private:
    std::filesystem::path m_directory;
};

// The caller has to know that the file holds a polygon mesh, as the cast is not checked. A wrong
// object count is only recorded, since ASSERT cannot be used in a function that returns a value;
// with no objects, at() throws. The reference is valid as long as the scene keeps the sample.
const TovlinScene::MeshPrimitive &onlyMesh(const HostScene &scene)
{
    EXPECT_EQ(scene.objects.size(), 1u);
    return static_cast<const TovlinScene::MeshPrimitive &>(*scene.objects.at(0).samples.at(0));
}

// Looks up a primitive variable and checks that it is given per vertex. Callers test the result
// with ASSERT_TRUE before reading it, because the cast gives null for data of another type. The
// primitive keeps ownership of the data.
template<typename Data>
const Data *variable(const TovlinScene::Primitive &primitive, const char *name)
{
    const auto it = primitive.variables.find(name);
    EXPECT_NE(it, primitive.variables.end()) << name;
    EXPECT_EQ(it->second.interpolation, TovlinScene::PrimitiveVariable::Vertex) << name;
    return Tovlin::runTimeCast<const Data>(it->second.data.get());
}

} // namespace

TEST_P(ModelTest, ConvertsWhatAssimpReads)
{
    SKIP_WITHOUT_MODELS();
    const std::string path = modelPath(GetParam().path);
    const HostScene scene = importFile(path);
    // Checked before the conversion, so these are the messages of the import alone. The count has
    // to match exactly: a warning about anything other than a mesh of lines fails the model too.
    EXPECT_EQ(messages().size(), GetParam().lineMeshes);
    const ConversionResult result = convertScene(scene);

    EXPECT_EQ(universeCounts(), assimpCounts(path));
    EXPECT_EQ(result.nodes, scene.objects.size());
    EXPECT_TRUE(result.messages.empty());
    std::set<std::string> names;
    // insert reports false for a name already in the set, which catches two nodes of one name.
    // Together with the size check below, this shows that each object became one node and that
    // nothing else was added.
    for (const auto &[name, type] : universeNodes())
    {
        EXPECT_TRUE(names.insert(name).second) << name;
    }
    EXPECT_EQ(names.size(), scene.objects.size());
}

// The lambda names each test after its label; without it the tests would carry only the row's
// index.
INSTANTIATE_TEST_SUITE_P(AssimpTestModels, ModelTest, ::testing::ValuesIn(g_models),
                         [](const ::testing::TestParamInfo<Model> &info) { return info.param.label; });

TEST_F(ImportTest, SkipsMeshesOfLinesWithAWarningNamingTheFileAndTheMesh)
{
    SKIP_WITHOUT_MODELS();
    const std::string path = modelPath("OBJ/testmixed.obj");
    // The scene is dropped because this test is about the messages alone.
    importFile(path);
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].level, Tovlin::Msg::Warning);
    EXPECT_EQ(messages()[0].context, "HostScene");
    EXPECT_EQ(messages()[0].message, "Skipping mesh \"/testmixed.obj/defaultobject/defaultobject\" of \"" +
                                         path + "\": it holds lines, which are not converted");
}

// Positions that are not finite, or too large for the ray tracer, are left out with their element and a
// count: a point cloud loses those points, a mesh the faces that use them.
TEST_F(ImportTest, PositionsThatAreNotFiniteAreLeftOutWithTheirCount)
{
    const ScratchDirectory directory("not-finite");
    // In the cloud, the points with nan, inf and 1e30 go, which leaves 3 of 6. In the mesh only
    // the fourth vertex is bad, but the faces 2 3 4 and 4 1 2 both use it, so the warning counts 2
    // faces and the face 1 2 3 remains.
    const struct
    {
        const char *label;
        const char *file;
        std::string text;
        std::vector<Imath::V3f> kept;
        // PATH stands for the file's full path, which is known only once the loop has written the
        // file.
        std::string message;
    } cases[] = {
        {"points",
         "cloud.ply",
         "ply\nformat ascii 1.0\nelement vertex 6\nproperty float x\nproperty float y\nproperty float z\n"
         "end_header\n0 0 0\n1 0 nan\n0 2 0\ninf 0 0\n0 0 1e30\n0 0 3\n",
         {{0, 0, 0}, {0, 2, 0}, {0, 0, 3}},
         "Leaving out 3 points of \"/node\" of \"PATH\" whose positions are not finite or larger than 1e17"},
        {"faces",
         "mesh.obj",
         "v 0 0 0\nv 1 0 0\nv 0 1 0\nv nan 1 1\nf 1 2 3\nf 2 3 4\nf 4 1 2\n",
         {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
         "Leaving out 2 faces of \"/mesh.obj/defaultobject\" of \"PATH\" whose positions are not finite or "
         "larger than 1e17"},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.label);
        // Messages pile up over the cases of one test, so each case checks for one more than
        // before instead of a total of one.
        const size_t before = messages().size();
        const std::string path = directory.write(c.file, c.text).string();
        const HostScene scene = importFile(path);
        ASSERT_EQ(scene.objects.size(), 1u);
        ASSERT_EQ(messages().size(), before + 1);
        std::string expected = c.message;
        expected.replace(expected.find("PATH"), 4, path);
        EXPECT_EQ(messages().back().message, expected);
        const auto *primitive =
            Tovlin::runTimeCast<const TovlinScene::Primitive>(scene.objects[0].samples[0].get());
        ASSERT_TRUE(primitive);
        const auto *p = primitive->variableData<Tovlin::V3fVectorData>("P");
        ASSERT_TRUE(p);
        // Sets make the comparison independent of the order of the points. For a mesh, positions
        // are collected through the vertex ids, so the test asks which positions the faces use and
        // not whether an unused one is still stored in P.
        std::set<std::tuple<float, float, float>> used;
        const auto *mesh = Tovlin::runTimeCast<const TovlinScene::MeshPrimitive>(primitive);
        if (mesh)
        {
            EXPECT_EQ(mesh->numFaces(), 1u);
            for (const int v : mesh->vertexIds()->readable())
            {
                used.emplace(p->readable()[v].x, p->readable()[v].y, p->readable()[v].z);
            }
        }
        else
        {
            for (const Imath::V3f &v : p->readable())
            {
                used.emplace(v.x, v.y, v.z);
            }
        }
        std::set<std::tuple<float, float, float>> kept;
        for (const Imath::V3f &v : c.kept)
        {
            kept.emplace(v.x, v.y, v.z);
        }
        EXPECT_EQ(used, kept);
    }
}

TEST_F(ImportTest, ImportsVertexVariablesAndNestedTransforms)
{
    const GltfFile file;
    const HostScene scene = importFile(file.path());
    const TovlinScene::MeshPrimitive &mesh = onlyMesh(scene);
    ASSERT_EQ(scene.objects[0].transforms.size(), 1u);
    // The parent's (1, 2, 3) and the child's (10, 0, 0) add up to (11, 2, 3): the object carries
    // the transform of the whole chain of nodes, not just that of its own.
    EXPECT_EQ(scene.objects[0].transforms[0].translation(), Imath::V3f(11, 2, 3));

    Assimp::Importer importer;
    // The uvs are compared with Assimp's reading of the file and not with the buffer written
    // above, because Assimp's glTF import flips v. The importer owns this mesh and has to stay
    // alive as long as source is used.
    const aiMesh &source = *importer.ReadFile(file.path(), assimpPostProcessSteps)->mMeshes[0];
    // Assimp's channel 0 becomes the variable uv, and channel 1 becomes uv1.
    for (const auto &[name, channel] : {std::make_pair("uv", 0u), std::make_pair("uv1", 1u)})
    {
        SCOPED_TRACE(name);
        const Tovlin::V2fVectorData *uvs = variable<Tovlin::V2fVectorData>(mesh, name);
        ASSERT_TRUE(uvs);
        EXPECT_EQ(uvs->getInterpretation(), Tovlin::GeometricData::UV);
        ASSERT_EQ(uvs->readable().size(), 3u);
        for (unsigned i = 0; i < 3; ++i)
        {
            EXPECT_EQ(uvs->readable()[i],
                      Imath::V2f(source.mTextureCoords[channel][i].x, source.mTextureCoords[channel][i].y));
        }
    }
    const Tovlin::Color3fVectorData *colours = variable<Tovlin::Color3fVectorData>(mesh, "Cs");
    ASSERT_TRUE(colours);
    // The file gives four components per colour and Cs holds three, so alpha is dropped.
    EXPECT_EQ(colours->readable(), (std::vector<Imath::Color3f>{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}));
    const Tovlin::V3fVectorData *normals = variable<Tovlin::V3fVectorData>(mesh, "N");
    ASSERT_TRUE(normals);
    EXPECT_EQ(normals->readable(), std::vector<Imath::V3f>(3, Imath::V3f(0, 0, 1)));

    convertScene(scene);
    AtNode *converted = node(scene.objects[0].name);
    ASSERT_TRUE(converted);
    EXPECT_EQ(translation(converted), Imath::V3f(11, 2, 3));
    // The first uv set goes to the polymesh's own uvlist. The second has no built-in place and
    // becomes user data, indexed with its own index list, while Cs is varying, with one value per
    // vertex.
    EXPECT_EQ(elementCount(converted, "uvlist"), 3u);
    EXPECT_EQ(AiUserParamGetCategory(AiNodeLookUpUserParameter(converted, AtString("uv1"))),
              AI_USERDEF_INDEXED);
    EXPECT_EQ(AiUserParamGetCategory(AiNodeLookUpUserParameter(converted, AtString("Cs"))),
              AI_USERDEF_VARYING);
}

// Nodes a, b and c place one triangle, a and b by the same mesh, c by a second mesh of the same data; node d
// places a triangle twice the size.
TEST_F(ImportTest, RepeatedMeshesBecomeOneShapeAndInstances)
{
    // The buffer is embedded in the JSON, so one file is enough and no scratch directory is
    // needed. The process id keeps parallel runs from overwriting each other's file.
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("tovlin-arnold-shared-" + std::to_string(getpid()) + ".gltf");
    std::ofstream(path) << R"({
  "asset": {"version": "2.0"},
  "scene": 0,
  "scenes": [{"nodes": [0, 1, 2, 3]}],
  "nodes": [{"name": "a", "translation": [1, 0, 0], "mesh": 0}, {"name": "b", "translation": [2, 0, 0], "mesh": 0},
            {"name": "c", "translation": [3, 0, 0], "mesh": 1}, {"name": "d", "translation": [4, 0, 0], "mesh": 2}],
  "meshes": [{"name": "triangle", "primitives": [{"attributes": {"POSITION": 0}}]},
             {"name": "copy", "primitives": [{"attributes": {"POSITION": 0}}]},
             {"name": "big", "primitives": [{"attributes": {"POSITION": 1}}]}],
  "buffers": [{"byteLength": 72, "uri": "data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAAAAAAAAAAAAAAAAAAAAAAQAAAAAAAAAAAAAAAAAAAAEAAAAAA"}],
  "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 36}, {"buffer": 0, "byteOffset": 36, "byteLength": 36}],
  "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3", "min": [0, 0, 0], "max": [1, 1, 0]},
                {"bufferView": 1, "componentType": 5126, "count": 3, "type": "VEC3", "min": [0, 0, 0], "max": [2, 2, 0]}]
})";
    const HostScene scene = importFile(path.string());
    // Removed before the conversion, which therefore has to work from the HostScene alone.
    std::filesystem::remove(path);
    ASSERT_EQ(scene.objects.size(), 4u);
    const ConversionResult result = convertScene(scene);
    // Nodes counts shapes and instances together: 2 + 2 = 4. Node c is an instance although it
    // refers to another mesh than a, so sharing goes by the mesh's data and not by its index in
    // the file.
    EXPECT_EQ(result.nodes, 4u);
    EXPECT_EQ(result.shapes, 2u);
    EXPECT_EQ(result.instances, 2u);
    EXPECT_TRUE(result.messages.empty());

    const AtNode *shape = node(scene.objects[0].name);
    // Matched to scene.objects by position, so the rows rely on the import keeping the order a, b,
    // c, d.
    const struct
    {
        const char *type;
        const AtNode *instanced;
        float x;
    } expected[] = {
        {"polymesh", nullptr, 1}, {"ginstance", shape, 2}, {"ginstance", shape, 3}, {"polymesh", nullptr, 4}};
    for (size_t i = 0; i < scene.objects.size(); ++i)
    {
        SCOPED_TRACE(scene.objects[i].name);
        const AtNode *converted = node(scene.objects[i].name);
        ASSERT_TRUE(converted);
        EXPECT_EQ(nodeType(converted), expected[i].type);
        EXPECT_EQ(translation(converted), Imath::V3f(expected[i].x, 0, 0));
        if (expected[i].instanced)
        {
            EXPECT_EQ(AiNodeGetPtr(converted, AtString("node")), expected[i].instanced);
            // With inherit_xform on, Arnold would combine the instance's matrix with that of the
            // shape, which is itself moved by 1. Node b would then appear at x = 3 instead of 2.
            EXPECT_FALSE(AiNodeGetBool(converted, AtString("inherit_xform")));
        }
    }
    // Node d keeps geometry of its own: its second vertex lies at x = 2, where the shared triangle
    // has 1.
    EXPECT_EQ(AiArrayGetVec(AiNodeGetArray(node(scene.objects[3].name), AtString("vlist")), 1),
              AtVector(2, 0, 0));
}

TEST_F(ImportTest, ConvertsPerspectiveAndOrthographicCameras)
{
    SKIP_WITHOUT_MODELS();
    // Cameras.gltf: a perspective camera of vertical field of view 0.7 radians and aspect ratio 1, and an
    // orthographic one of half width and height 1, both 3 units in front of the origin.
    convertScene(importFile(modelPath("glTF2/cameras/Cameras.gltf")));
    // Keyed by node type, so a size of 2 means that both kinds are present. The size check also
    // guarantees that the lookup of persp_camera at the end finds an entry instead of inserting a
    // null one.
    std::map<std::string, AtNode *> cameras;
    for (const auto &[name, type] : universeNodes())
    {
        if (type == "persp_camera" || type == "ortho_camera")
        {
            cameras[type] = node(name);
        }
    }
    ASSERT_EQ(cameras.size(), 2u);
    for (const auto &[type, camera] : cameras)
    {
        SCOPED_TRACE(type);
        EXPECT_FLOAT_EQ(AiNodeGetFlt(camera, AtString("near_clip")), 0.01f);
        EXPECT_FLOAT_EQ(AiNodeGetFlt(camera, AtString("far_clip")), 100);
        EXPECT_EQ(translation(camera), Imath::V3f(0.5f, 0.5f, 3));
        const AtVector2 windowMin = AiNodeGetVec2(camera, AtString("screen_window_min"));
        const AtVector2 windowMax = AiNodeGetVec2(camera, AtString("screen_window_max"));
        EXPECT_FLOAT_EQ(windowMin.x, -1);
        EXPECT_FLOAT_EQ(windowMin.y, -1);
        EXPECT_FLOAT_EQ(windowMax.x, 1);
        EXPECT_FLOAT_EQ(windowMax.y, 1);
    }
    // Arnold takes the field of view in degrees and horizontally. At an aspect ratio of 1 it
    // equals the vertical one, so 0.7 radians becomes about 40.107 degrees. The tolerance allows
    // for the parameter being a float.
    EXPECT_NEAR(AiNodeGetFlt(cameras["persp_camera"], AtString("fov")), 0.7 * 180 / M_PI, 1e-4);
}

TEST_F(ImportTest, FilesThatCannotBeReadThrowNamingTheFileAndTheImportersReason)
{
    SKIP_WITHOUT_MODELS();
    // The cases range from a path that does not exist, through files that do exist, to a directory
    // in place of a file.
    const std::string cases[] = {
        "/nonexistent/model.obj",
        modelPath("invalid/empty.obj"),
        modelPath("invalid/readme.txt"),
        modelPath("OBJ"),
    };
    for (const std::string &path : cases)
    {
        SCOPED_TRACE(path);
        // The reason is fetched at run time, so the test does not depend on the wording of one
        // Assimp release. It must not be empty, or the comparison below would pass for a message
        // that explains nothing.
        const std::string reason = assimpError(path);
        EXPECT_FALSE(reason.empty());
        try
        {
            importFile(path);
            // Reached only when importFile returns normally, which would otherwise let the case
            // pass unnoticed.
            ADD_FAILURE() << "no exception";
        }
        catch (const Tovlin::Exception &e)
        {
            EXPECT_EQ(e.what(), "Cannot import \"" + path + "\": " + reason);
        }
    }
}

TEST_F(ImportTest, MalformedFilesNeverCrashTheImportOrTheConversion)
{
    SKIP_WITHOUT_MODELS();
    for (const char *directory :
         {"invalid", "glTF2/IndexOutOfRange", "glTF2/RecursiveNodes", "glTF2/wrongTypes",
          "glTF2/SchemaFailures", "glTF2/BoxWithInfinites-glTF-Binary"})
    {
        // The entries come in no fixed order, so the trace below is what ties a failure to its
        // file.
        for (const auto &entry : std::filesystem::directory_iterator(modelPath(directory)))
        {
            // Assimp itself spends 16 GB on this one before it gives up.
            if (entry.path().filename() == "OutOfMemory.off")
            {
                continue;
            }
            SCOPED_TRACE(entry.path().string());
            // A file may import or be refused; both pass. A refusal has to be a Tovlin::Exception
            // that names the file, and an exception of any other type escapes this handler and
            // fails the test.
            try
            {
                convertScene(importFile(entry.path().string()));
            }
            catch (const Tovlin::Exception &e)
            {
                EXPECT_NE(std::string(e.what()).find(entry.path().string()), std::string::npos);
            }
        }
    }
}

TEST(MakeNamesUniqueTest, LaterObjectsOfATakenNameGetTheFirstFreeSuffix)
{
    // In the third case the second object cannot become /a:1, because a later object already has
    // that name. It gets /a:2, and the last object keeps its own. Names still to come are thus
    // respected, not just those already passed.
    const struct
    {
        const char *label;
        std::vector<std::string> names;
        std::vector<std::string> unique;
    } cases[] = {
        {"unique names stay", {"/a", "/b"}, {"/a", "/b"}},
        {"duplicates are numbered", {"/a", "/a", "/a"}, {"/a", "/a:1", "/a:2"}},
        {"suffixes skip names in use", {"/a", "/a", "/a:1"}, {"/a", "/a:2", "/a:1"}},
        {"empty names too", {"", ""}, {"", ":1"}},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.label);
        HostScene scene;
        for (const std::string &name : c.names)
        {
            // Only the names matter here, so the other members are left empty.
            scene.objects.push_back(SceneObject{name, {}, {}, {}});
        }
        makeNamesUnique(scene);
        std::vector<std::string> names;
        for (const SceneObject &object : scene.objects)
        {
            names.push_back(object.name);
        }
        EXPECT_EQ(names, c.unique);
    }
}

// The scene camera of a Blender file, and nothing from what is not one whole.
TEST(BlendSceneCameraTest, TheSceneCameraIsReadFromWholeBlenderFilesOnly)
{
    SKIP_WITHOUT_MODELS();
    const ScratchDirectory directory("blend");
    const std::string plain = readFile(modelPath("BLEND/BlenderDefault_250.blend"));
    // The damaged files are made from the plain one: its first half, and its first 12 bytes. The
    // missing path lies in the scratch directory but is never written. A bad file is expected to
    // give a result like any other, not an exception, as nothing here catches one.
    const struct
    {
        const char *label;
        std::string path;
        std::string camera;
    } cases[] = {
        {"plain", modelPath("BLEND/BlenderDefault_250.blend"), "Camera"},
        {"compressed", modelPath("BLEND/TorusLightsCams_250_compressed.blend"), "Camera"},
        {"cut in half", directory.write("half.blend", plain.substr(0, plain.size() / 2)).string(), ""},
        {"its header alone", directory.write("header.blend", plain.substr(0, 12)).string(), ""},
        {"another format", modelPath("OBJ/box.obj"), ""},
        {"missing", (directory.path() / "missing.blend").string(), ""},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(blendSceneCamera(c.path), c.camera);
    }
}

// Faces of 1 or 2 vertices are what a mesh declares (points, lines); where it declares no face types,
// polygons beside them make them broken polygons, and without polygons they stay.
TEST_F(ImportTest, ShortFacesOfAMeshThatDeclaresNoTypesAreKeptOnlyWithoutPolygons)
{
    const struct
    {
        const char *label;
        // Assimp's primitive type bits as set on the mesh before the check; 0 declares nothing.
        unsigned declared;
        std::vector<unsigned> faceSizes;
        unsigned kept;
        // The type bits expected afterwards. Where none were declared, they match the faces that
        // stay: the triangle alone in the first case, lines and points in the second.
        unsigned types;
        std::string message;
    } cases[] = {
        {"no types, beside a triangle",
         0,
         {3, 2, 1},
         1,
         aiPrimitiveType_TRIANGLE,
         "Leaving out 2 faces of mesh \"m\" of \"f\" with fewer than 3 vertices"},
        {"no types, lines and points alone",
         0,
         {2, 1, 2},
         3,
         aiPrimitiveType_LINE | aiPrimitiveType_POINT,
         ""},
        {"triangles declared",
         aiPrimitiveType_TRIANGLE,
         {3, 2},
         1,
         aiPrimitiveType_TRIANGLE,
         "Leaving out 1 face of mesh \"m\" of \"f\" with fewer than 3 vertices"},
        {"lines declared beside triangles",
         aiPrimitiveType_LINE | aiPrimitiveType_TRIANGLE,
         {3, 2},
         2,
         aiPrimitiveType_LINE | aiPrimitiveType_TRIANGLE,
         ""},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.label);
        // The scene's destructor deletes the node, the meshes and their arrays at the end of each
        // pass, so all of them have to come from new or new[] and must not be freed here.
        aiScene scene;
        scene.mRootNode = new aiNode("root");
        scene.mNumMeshes = 1;
        scene.mMeshes = new aiMesh *[1];
        aiMesh &mesh = *(scene.mMeshes[0] = new aiMesh);
        mesh.mName = "m";
        mesh.mNumVertices = 3;
        mesh.mVertices = new aiVector3D[3]{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        mesh.mPrimitiveTypes = c.declared;
        mesh.mNumFaces = unsigned(c.faceSizes.size());
        mesh.mFaces = new aiFace[mesh.mNumFaces];
        for (unsigned f = 0; f < mesh.mNumFaces; ++f)
        {
            mesh.mFaces[f].mNumIndices = c.faceSizes[f];
            mesh.mFaces[f].mIndices = new unsigned[c.faceSizes[f]];
            for (unsigned i = 0; i < c.faceSizes[f]; ++i)
            {
                // Uses the indices 0, 1, 2 in order. The mesh has 3 vertices, so a longer face in
                // the table would need more of them to stay in range.
                mesh.mFaces[f].mIndices[i] = i;
            }
        }
        const size_t before = messages().size();
        // Changes the scene in place, so the checks below read the result through the same mesh
        // reference.
        checkScene(scene, "f");
        EXPECT_EQ(mesh.mNumFaces, c.kept);
        EXPECT_EQ(mesh.mPrimitiveTypes, c.types);
        // Counted from before, as the messages of earlier cases are still in the list. A case
        // without a message also has to stay silent.
        ASSERT_EQ(messages().size(), before + (c.message.empty() ? 0 : 1));
        if (!c.message.empty())
        {
            EXPECT_EQ(messages().back().message, c.message);
        }
    }
}
