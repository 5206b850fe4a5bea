// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "TovlinArnold/MeshAlgo.h"
#include "TovlinArnold/NodeAlgo.h"

#include "Fixtures.h"

#include "Tovlin/VectorTypedData.h"
#include "TovlinScene/MeshPrimitive.h"

#include <boost/format.hpp>
#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

using namespace TovlinArnoldTest;
using TovlinScene::MeshPrimitive;
using TovlinScene::MeshPrimitivePtr;
using TovlinScene::PrimitiveVariable;

namespace
{

// Checks how a mesh primitive becomes a renderer polymesh node: topology, creases, uv sets,
// normals, user parameters, motion keys and array ownership. Each test builds small meshes from
// one fixed topology, swaps in variables, runs one of the two conversion helpers, then reads the
// node's arrays back and compares them and the logged messages with expected values. Many tests
// are tables of cases run in a loop, and since messages pile up within a test, those that expect
// warnings per case remember the message count before each conversion. The last tests switch array
// sharing on and check that node arrays read the host's storage, survive what the host does to it,
// and give it up when the universe ends.
const Tovlin::MessageHandler::Level g_warning = Tovlin::Msg::Warning;

// A quad and a triangle over six vertices, seven face-vertices in all:
//   3---4     quad 0 1 4 3, triangle 1 2 5
//   |   | 5
//   0---1---2
const std::vector<int> g_vertexIds = {0, 1, 4, 3, 1, 2, 5};

// Returns a fresh mesh on each call, so a test can replace or break its variables without touching
// another case. The default "linear" gives a polygon mesh; "catmullClark" gives a subdivision
// mesh.
MeshPrimitivePtr makeMesh(const std::string &interpolation = "linear")
{
    // One position for each vertex id 0 to 5 and none spare, so taking away a single position
    // already leaves the ids pointing past the end.
    Tovlin::V3fVectorDataPtr p = new Tovlin::V3fVectorData(
        {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}}, Tovlin::GeometricData::Point);
    return new MeshPrimitive(ints({4, 3}), ints(g_vertexIds), interpolation, p);
}

// The x of each normal is its own position in the list, so a reordered or dropped value shows up
// in a comparison. The vectors are not unit length. Motion tests pass a different z per sample to
// tell the keys apart.
Tovlin::V3fVectorDataPtr normalValues(size_t count, float z = 1.0f)
{
    std::vector<Imath::V3f> values;
    for (size_t i = 0; i < count; ++i)
    {
        values.emplace_back(float(i), 0.0f, z);
    }
    return new Tovlin::V3fVectorData(values, Tovlin::GeometricData::Normal);
}

// The index list expected when each face-vertex has its own value: identity(7) is 0 to 6 in order.
std::vector<unsigned> identity(size_t count)
{
    std::vector<unsigned> values(count);
    std::iota(values.begin(), values.end(), 0u);
    return values;
}

// Lets the signed vertex ids be compared with arrays read back as unsigned. The ids used here are
// never negative, so the values do not change.
std::vector<unsigned> unsignedOf(const std::vector<int> &values)
{
    return std::vector<unsigned>(values.begin(), values.end());
}

// Converts a single mesh with no motion range. The node is always named "mesh", which tests rely
// on when they look it up by name after a throw.
AtNode *convert(const MeshPrimitive *mesh)
{
    return TovlinArnold::NodeAlgo::convert(mesh, "mesh", nullptr);
}

// Converts one mesh per motion sample, with 0.25 and 0.75 as the motion range. A braced list of
// two meshes picks this overload, and so does a vector holding just one.
AtNode *convert(const std::vector<MeshPrimitivePtr> &samples)
{
    return TovlinArnold::NodeAlgo::convert(objectsOf(samples), 0.25f, 0.75f, "mesh", nullptr);
}

// Expects both the values and their indices to be empty and smoothing to be off. It suits polygon
// meshes only: a subdivision mesh has smoothing on even without normals.
void expectNoNormals(const AtNode *node)
{
    EXPECT_EQ(AiArrayGetNumElements(array(node, "nlist")), 0u);
    EXPECT_EQ(AiArrayGetNumElements(array(node, "nidxs")), 0u);
    EXPECT_FALSE(AiNodeGetBool(node, AtString("smoothing")));
}

// Every test also checks that the renderer reported no error: nothing the converter set was refused.
using MeshAlgoTest = NoRendererErrorTest;

// The baseline for the other tests: a mesh with nothing but "P" yields no creases, normals, user
// parameters or messages. "P" itself must not turn up among the user parameters.
TEST_F(MeshAlgoTest, PolygonMeshGetsTopologyAndPositionsOnly)
{
    const MeshPrimitivePtr mesh = makeMesh();
    AtNode *node = convert(mesh.get());

    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(AiNodeEntryGetName(AiNodeGetNodeEntry(node)), "polymesh");
    EXPECT_STREQ(AiNodeGetName(node), "mesh");
    EXPECT_EQ(AiArrayGetType(array(node, "nsides")), AI_TYPE_INT);
    EXPECT_EQ(keyValues<int>(node, "nsides"), std::vector<int>({4, 3}));
    EXPECT_EQ(AiArrayGetType(array(node, "vidxs")), AI_TYPE_INT);
    EXPECT_EQ(keyValues<int>(node, "vidxs"), g_vertexIds);
    EXPECT_EQ(keyValues<Imath::V3f>(node, "vlist"), dataValues<Imath::V3f>(mesh->variables["P"].data));
    EXPECT_EQ(stringParameter(node, "subdiv_type"), "none");
    EXPECT_EQ(AiArrayGetNumElements(array(node, "crease_idxs")), 0u);
    expectNoNormals(node);
    EXPECT_TRUE(userParameterNames(node).empty());
    expectMessages({});
}

// One crease setup and the arrays it should give. `lengths` splits `ids` into runs, with one
// sharpness per run. `expectedIds` holds two vertex ids per edge, so it is twice as long as
// `expectedSharpnesses`.
struct CreaseCase
{
    const char *label;
    const char *interpolation;
    std::vector<int> lengths, ids;
    std::vector<float> sharpnesses;
    std::vector<int> cornerIds;
    std::vector<float> cornerSharpnesses;
    std::vector<unsigned> expectedIds;
    std::vector<float> expectedSharpnesses;
};

TEST_F(MeshAlgoTest, CreasesBecomeEdgesAndCornersSelfEdges)
{
    // In the first row the run 0 1 2 becomes edges 0-1 and 1-2, both with 2.5, and corner 5
    // becomes the edge 5-5 with 10. In the second row the run of length 1 still uses up id 3, so
    // the next run starts at 4 and gives the edge 4-5 with 4; failing to step past id 3 would give
    // 3-4.
    const std::vector<CreaseCase> cases = {
        {"a crease through three vertices and a corner",
         "catmullClark",
         {3},
         {0, 1, 2},
         {2.5f},
         {5},
         {10.0f},
         {0, 1, 1, 2, 5, 5},
         {2.5f, 2.5f, 10.0f}},
        {"a crease of length 1 adds no edge",
         "catmullClark",
         {1, 2},
         {3, 4, 5},
         {1.0f, 4.0f},
         {},
         {},
         {4, 5},
         {4.0f}},
        {"neither creases nor corners", "catmullClark", {}, {}, {}, {}, {}, {}, {}},
        {"a polygon mesh ignores its creases", "linear", {3}, {0, 1, 2}, {2.5f}, {5}, {10.0f}, {}, {}},
    };
    for (const CreaseCase &c : cases)
    {
        SCOPED_TRACE(c.label);
        const MeshPrimitivePtr mesh = makeMesh(c.interpolation);
        mesh->setCreases(ints(c.lengths), ints(c.ids), floats(c.sharpnesses));
        mesh->setCorners(ints(c.cornerIds), floats(c.cornerSharpnesses));
        const AtNode *node = convert(mesh.get());

        // Wrapped in std::string so that the text is compared, not the two pointers. The result
        // decides both the subdivision type and smoothing, which for these meshes without normals
        // is on only for subdivision.
        const bool subdivision = std::string(c.interpolation) == "catmullClark";
        EXPECT_EQ(stringParameter(node, "subdiv_type"), subdivision ? "catclark" : "none");
        EXPECT_EQ(AiNodeGetBool(node, AtString("smoothing")), subdivision);
        // The type is checked apart from the values, since the empty arrays of the last two rows
        // must be unsigned too.
        EXPECT_EQ(AiArrayGetType(array(node, "crease_idxs")), AI_TYPE_UINT);
        EXPECT_EQ(keyValues<unsigned>(node, "crease_idxs"), c.expectedIds);
        EXPECT_EQ(keyValues<float>(node, "crease_sharpness"), c.expectedSharpnesses);
    }
    expectMessages({});
}

// One way of storing a variable and the index per face-vertex it should lead to. It serves both uv
// sets and normals, so it holds only the number of values, not the values themselves.
struct IndexCase
{
    const char *label;
    PrimitiveVariable::Interpolation interpolation;
    // Empty means the variable has no indices, which differs from having an empty list of them.
    std::optional<std::vector<int>> indices;
    size_t numValues;
    // Always seven entries, one per face-vertex. Indices stored per vertex have to be looked up
    // through the vertex ids: for the Varying row, ids 0 1 4 3 1 2 5 into 0 1 2 0 1 2 give 0 1 1 0
    // 1 2 2.
    std::vector<unsigned> expectedIndices;
};

// One row per combination of interpolation and indexing that gives an index per face-vertex.
const std::vector<IndexCase> g_indexCases = {
    {"plain FaceVarying", PrimitiveVariable::FaceVarying, std::nullopt, 7, identity(7)},
    {"indexed FaceVarying",
     PrimitiveVariable::FaceVarying,
     std::vector<int>{2, 1, 0, 0, 1, 2, 2},
     3,
     {2, 1, 0, 0, 1, 2, 2}},
    {"plain Vertex", PrimitiveVariable::Vertex, std::nullopt, 6, unsignedOf(g_vertexIds)},
    {"indexed Varying",
     PrimitiveVariable::Varying,
     std::vector<int>{0, 1, 2, 0, 1, 2},
     3,
     {0, 1, 1, 0, 1, 2, 2}},
};

// The set named "uv" fills the built-in "uvlist" and "uvidxs", while a set of another name becomes
// an indexed user parameter with its indices under the name plus "idxs". Both get the same data
// here, so their values and indices must agree.
TEST_F(MeshAlgoTest, UVSetsGetAnIndexPerFaceVertex)
{
    for (const IndexCase &c : g_indexCases)
    {
        SCOPED_TRACE(c.label);
        const Tovlin::V2fVectorDataPtr values = uvValues(c.numValues);
        const MeshPrimitivePtr mesh = makeMesh();
        mesh->variables["uv"] = variable(c.interpolation, values, c.indices);
        mesh->variables["st"] = variable(c.interpolation, values, c.indices);
        const AtNode *node = convert(mesh.get());

        // The values are expected in their stored order and number, not expanded to one per
        // face-vertex; only the indices differ between rows.
        EXPECT_EQ(keyValues<Imath::V2f>(node, "uvlist"), values->readable());
        EXPECT_EQ(AiArrayGetType(array(node, "uvidxs")), AI_TYPE_UINT);
        EXPECT_EQ(keyValues<unsigned>(node, "uvidxs"), c.expectedIndices);

        const AtUserParamEntry *st = AiNodeLookUpUserParameter(node, AtString("st"));
        // Ends the test if "st" was not declared, as the queries below need its entry.
        ASSERT_NE(st, nullptr);
        EXPECT_EQ(AiUserParamGetCategory(st), AI_USERDEF_INDEXED);
        EXPECT_EQ(AiUserParamGetArrayType(st), AI_TYPE_VECTOR2);
        EXPECT_EQ(keyValues<Imath::V2f>(node, "st"), values->readable());
        EXPECT_EQ(AiArrayGetType(array(node, "stidxs")), AI_TYPE_UINT);
        EXPECT_EQ(keyValues<unsigned>(node, "stidxs"), c.expectedIndices);
        // The exact list also shows that "uv" leaves no user parameter behind.
        EXPECT_EQ(userParameterNames(node), std::vector<std::string>({"st", "stidxs"}));
    }
    expectMessages({});
}

// A variable the converter must turn down and the single warning it should give. In the uv cases
// the message text holds a "%s" for the variable name; in the normals cases it is already
// complete.
struct RefusedCase
{
    const char *label;
    PrimitiveVariable variable;
    ExpectedMessage message;
};

// The context of the warning about an invalid interpolation. Warnings about counts and index
// ranges are reported under "MeshAlgo" instead.
const char *const g_uvContext = "ToArnoldMeshConverter::doConversion";

TEST_F(MeshAlgoTest, RefusedUVSetsAreSkippedWithAWarning)
{
    // The limits follow from the mesh: face-varying data needs 7 entries and vertex data needs 6.
    // Most rows miss by as little as possible, so a check that is off by one would fail: 6 values
    // for 7 face-vertices, 5 for 6 vertices, or index 3 into 3 values, where 2 is the last valid
    // one.
    const std::vector<RefusedCase> cases = {
        {"Uniform",
         variable(PrimitiveVariable::Uniform, uvValues(2)),
         {g_warning, g_uvContext, "Variable \"%s\" has an invalid interpolation type - not generating uvs."}},
        {"Constant",
         variable(PrimitiveVariable::Constant, uvValues(1)),
         {g_warning, g_uvContext, "Variable \"%s\" has an invalid interpolation type - not generating uvs."}},
        {"FaceVarying index outside the values",
         variable(PrimitiveVariable::FaceVarying, uvValues(3), std::vector<int>{0, 1, 2, 3, 0, 1, 2}),
         {g_warning, "MeshAlgo", "Variable \"%s\" has indices outside its values - not generating uvs."}},
        {"FaceVarying negative index",
         variable(PrimitiveVariable::FaceVarying, uvValues(3), std::vector<int>{0, 1, 2, -1, 0, 1, 2}),
         {g_warning, "MeshAlgo", "Variable \"%s\" has indices outside its values - not generating uvs."}},
        {"FaceVarying with fewer indices than face-vertices",
         variable(PrimitiveVariable::FaceVarying, uvValues(3), std::vector<int>{0, 1, 2}),
         {g_warning, "MeshAlgo",
          "Variable \"%s\" has fewer indices than the mesh needs - not generating uvs."}},
        {"FaceVarying with fewer values than face-vertices",
         variable(PrimitiveVariable::FaceVarying, uvValues(6)),
         {g_warning, "MeshAlgo",
          "Variable \"%s\" has fewer values than the mesh needs - not generating uvs."}},
        {"Vertex with fewer values than vertices",
         variable(PrimitiveVariable::Vertex, uvValues(5)),
         {g_warning, "MeshAlgo",
          "Variable \"%s\" has fewer values than the mesh needs - not generating uvs."}},
        {"Varying with fewer indices than vertices",
         variable(PrimitiveVariable::Varying, uvValues(3), std::vector<int>{0, 1, 2, 0, 1}),
         {g_warning, "MeshAlgo",
          "Variable \"%s\" has fewer indices than the mesh needs - not generating uvs."}},
        {"Vertex index outside the values",
         variable(PrimitiveVariable::Vertex, uvValues(3), std::vector<int>{0, 1, 2, 0, 1, 3}),
         {g_warning, "MeshAlgo", "Variable \"%s\" has indices outside its values - not generating uvs."}},
    };
    for (const RefusedCase &c : cases)
    {
        // Runs each case under both names, because "uv" goes to built-in parameters and "st" to
        // user parameters, and both routes must refuse the same data.
        for (const std::string name : {"uv", "st"})
        {
            SCOPED_TRACE(std::string(c.label) + " " + name);
            // Messages from earlier rows are still in the list, so only those from here on belong
            // to this conversion.
            const size_t first = messages().size();
            const MeshPrimitivePtr mesh = makeMesh();
            mesh->variables[name] = c.variable;
            const AtNode *node = convert(mesh.get());

            // These stay empty under either name: "uv" was refused, and "st" never writes to them.
            EXPECT_EQ(AiArrayGetNumElements(array(node, "uvlist")), 0u);
            EXPECT_EQ(AiArrayGetNumElements(array(node, "uvidxs")), 0u);
            // For "st" this covers the index array as well: neither "st" nor "stidxs" may be left
            // half declared.
            EXPECT_TRUE(userParameterNames(node).empty());
            // A refused uv set costs only itself; the positions are still written.
            EXPECT_EQ(AiArrayGetNumElements(array(node, "vlist")), 6u);
            // Puts the name into the expected text, and expects exactly one warning per refused
            // set.
            expectMessagesSince(first, {{c.message.level, c.message.context,
                                         (boost::format(c.message.message) % name).str()}});
        }
    }
}

// Variables with no built-in place on the node go out under their own names, with a category taken
// from their interpolation: Uniform becomes uniform, and Vertex becomes varying unless the data is
// a uv set, which is indexed.
TEST_F(MeshAlgoTest, OtherVariablesBecomeUserParameters)
{
    const MeshPrimitivePtr mesh = makeMesh();
    // Normals have their own parameters, so "N" must be absent from the list of names below.
    mesh->variables["N"] = variable(PrimitiveVariable::Vertex, normalValues(6));
    // Uniform data has one value per face, hence two.
    mesh->variables["Cs"] = variable(PrimitiveVariable::Uniform, floats({1, 2}));
    // Only V2f data of the UV interpretation is a uv set: these take the generic path.
    mesh->variables["plainV2f"] =
        variable(PrimitiveVariable::Vertex, uvValues(6, Tovlin::GeometricData::None));
    mesh->variables["pointV2f"] =
        variable(PrimitiveVariable::Vertex, uvValues(6, Tovlin::GeometricData::Point));
    mesh->variables["st"] = variable(PrimitiveVariable::Vertex, uvValues(6));
    mesh->variables["empty"] = PrimitiveVariable(PrimitiveVariable::Vertex, nullptr);
    const AtNode *node = convert(mesh.get());

    // The uv set comes first with its index array, ahead of the generic variables, although it was
    // added after them. "empty" is left out since it has no data.
    EXPECT_EQ(userParameterNames(node),
              std::vector<std::string>({"st", "stidxs", "Cs", "plainV2f", "pointV2f"}));
    const auto category = [&](const char *name)
    { return AiUserParamGetCategory(AiNodeLookUpUserParameter(node, AtString(name))); };
    EXPECT_EQ(category("Cs"), AI_USERDEF_UNIFORM);
    EXPECT_EQ(keyValues<float>(node, "Cs"), std::vector<float>({1, 2}));
    EXPECT_EQ(category("plainV2f"), AI_USERDEF_VARYING);
    EXPECT_EQ(category("pointV2f"), AI_USERDEF_VARYING);
    // Compares with a newly built list, which works because uvValues gives the same numbers for
    // the same count, whatever the interpretation.
    EXPECT_EQ(keyValues<Imath::V2f>(node, "plainV2f"), uvValues(6)->readable());
    EXPECT_EQ(category("st"), AI_USERDEF_INDEXED);
    expectMessages(
        {{g_warning, "ShapeAlgo::convertPrimitiveVariable", "Primitive variable \"empty\" has no data"}});
}

// Uses the same rows as the uv test, so normals and uv sets are held to the same index rules. What
// differs is the element type of the index array and the smoothing flag.
TEST_F(MeshAlgoTest, NormalsGetAnIndexPerFaceVertex)
{
    for (const IndexCase &c : g_indexCases)
    {
        SCOPED_TRACE(c.label);
        const Tovlin::V3fVectorDataPtr normals = normalValues(c.numValues);
        const MeshPrimitivePtr mesh = makeMesh();
        mesh->variables["N"] = variable(c.interpolation, normals, c.indices);
        const AtNode *node = convert(mesh.get());

        EXPECT_EQ(keyValues<Imath::V3f>(node, "nlist"), normals->readable());
        // Read as unsigned for all rows, though the array itself may hold signed integers; the
        // type is checked separately below.
        EXPECT_EQ(keyValues<unsigned>(node, "nidxs"), c.expectedIndices);
        // The mesh's own indices or vertex ids are handed over as they are.
        const bool asTheyAre = c.indices.has_value() == (c.interpolation == PrimitiveVariable::FaceVarying);
        // Indexed FaceVarying passes on its own indices and plain Vertex passes on the vertex ids,
        // both signed. Plain FaceVarying needs a generated 0 to 6 and indexed Varying needs its
        // indices looked up per face-vertex, so those two arrays are newly made and unsigned.
        EXPECT_EQ(AiArrayGetType(array(node, "nidxs")), asTheyAre ? AI_TYPE_INT : AI_TYPE_UINT);
        // Normals alone turn smoothing on, even though the mesh stays a plain polygon mesh.
        EXPECT_TRUE(AiNodeGetBool(node, AtString("smoothing")));
        EXPECT_EQ(stringParameter(node, "subdiv_type"), "none");
        EXPECT_TRUE(userParameterNames(node).empty());
    }
    expectMessages({});
}

TEST_F(MeshAlgoTest, RefusedNormalsAreSkippedWithAWarning)
{
    // Each row has one defect. The float row, for instance, has the right six entries, so only its
    // type can be refused, and the Uniform row has one normal for each of the two faces, so only
    // its interpolation can be.
    const std::vector<RefusedCase> cases = {
        {"Uniform",
         variable(PrimitiveVariable::Uniform, normalValues(2)),
         {g_warning, "MeshAlgo",
          "Variable \"N\" has unsupported interpolation type - not generating normals."}},
        {"Constant",
         variable(PrimitiveVariable::Constant, normalValues(1)),
         {g_warning, "MeshAlgo",
          "Variable \"N\" has unsupported interpolation type - not generating normals."}},
        {"FloatVectorData",
         variable(PrimitiveVariable::Vertex, floats({1, 2, 3, 4, 5, 6})),
         {g_warning, "MeshAlgo",
          "Variable \"N\" has unsupported type \"FloatVectorData\" (expected V3fVectorData)."}},
        {"no data",
         PrimitiveVariable(PrimitiveVariable::Vertex, nullptr),
         {g_warning, "MeshAlgo", "Variable \"N\" has no data - not generating normals."}},
        {"FaceVarying index outside the values",
         variable(PrimitiveVariable::FaceVarying, normalValues(2), std::vector<int>{0, 1, 0, 1, 0, 1, 2}),
         {g_warning, "MeshAlgo", "Variable \"N\" has indices outside its values - not generating normals."}},
        {"Vertex with fewer values than vertices",
         variable(PrimitiveVariable::Vertex, normalValues(5)),
         {g_warning, "MeshAlgo",
          "Variable \"N\" has fewer values than the mesh needs - not generating normals."}},
        {"Varying with fewer indices than vertices",
         variable(PrimitiveVariable::Varying, normalValues(2), std::vector<int>{0, 1, 0}),
         {g_warning, "MeshAlgo",
          "Variable \"N\" has fewer indices than the mesh needs - not generating normals."}},
    };
    for (const RefusedCase &c : cases)
    {
        SCOPED_TRACE(c.label);
        const size_t first = messages().size();
        const MeshPrimitivePtr mesh = makeMesh();
        mesh->variables["N"] = c.variable;
        const AtNode *node = convert(mesh.get());

        expectNoNormals(node);
        // A refused "N" must not fall back to the generic path and become a user parameter.
        EXPECT_TRUE(userParameterNames(node).empty());
        EXPECT_EQ(AiArrayGetNumElements(array(node, "vlist")), 6u);
        expectMessagesSince(first, {c.message});
    }
}

// A face-varying variable or uv set named so that its index array would be a built-in parameter ("v" and
// "vidxs", "n" and "nidxs") cannot be declared, and its index array is not written over the built-in one.
TEST_F(MeshAlgoTest, RefusedIndexedDeclarationWritesNoIndexArray)
{
    // One quad is enough here. Its vertex ids run backwards, so generated indices 0 1 2 3 written
    // over "vidxs" could not be mistaken for the right ones.
    const std::vector<Imath::V3f> p = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const TovlinScene::MeshPrimitivePtr mesh = new TovlinScene::MeshPrimitive(
        ints({4}), ints({3, 2, 1, 0}), "linear", new Tovlin::V3fVectorData(p, Tovlin::GeometricData::Point));
    // UV data takes the uv route and the floats below take the generic one, so the refusal is
    // checked in both places, each with its own message.
    mesh->variables["n"] = variable(PrimitiveVariable::FaceVarying, uvValues(4));
    mesh->variables["v"] = variable(PrimitiveVariable::FaceVarying, floats({1, 2, 3, 4}));

    const AtNode *node = convert(mesh.get());

    ASSERT_NE(node, nullptr);
    EXPECT_EQ(keyValues<int>(node, "vidxs"), std::vector<int>({3, 2, 1, 0}));
    EXPECT_EQ(AiArrayGetNumElements(array(node, "nidxs")), 0u);
    EXPECT_EQ(userParameterNames(node), std::vector<std::string>());
    expectMessages({
        {g_warning, "ToArnoldMeshConverter::doConversion",
         "Variable \"n\" cannot be declared as a user parameter (the renderer refused \"indexed POINT2\") - "
         "not generating uvs."},
        {g_warning, "ShapeAlgo::convertPrimitiveVariable",
         "Primitive variable \"v\" cannot be declared as a user parameter (the renderer refused \"indexed "
         "FLOAT\")"},
    });
    // The two refused declarations are expected renderer errors. Taking them here keeps them from
    // failing the fixture's check that there were none.
    EXPECT_EQ(takeRendererErrors().size(), 2u);
}

// An array the renderer cannot allocate throws, naming the parameter and its size: nothing is written through
// a null array and no array goes missing without a word.
TEST_F(MeshAlgoTest, ArraysTheRendererCannotAllocateThrow)
{
    if (!g_memoryLimitsWork)
    {
        GTEST_SKIP() << "a sanitizer's allocator does not report failed allocations to the caller";
    }
    // With sharing on, the node could read the host's storage and would not need the large
    // allocations this test wants to fail.
    const ArraySharingScope copying(false);
    // 4 << 20 is 4,194,304 elements, or 16 MiB of four-byte integers. Positions use half as many,
    // but at twelve bytes each they still come to 24 MiB.
    constexpr size_t big = 4 << 20;
    const Tovlin::IntVectorDataPtr ids = zeros<Tovlin::IntVectorData>(big);
    std::iota(ids->writable().begin(), ids->writable().end(), 0);
    // Made without positions. The expected error names "vidxs", so the topology has to be written
    // before the positions are looked for.
    const MeshPrimitivePtr bigFace = new MeshPrimitive(ints({int(big)}), ids);
    // All zeros, so each index is valid for a variable with a single value, and there are far more
    // than the seven needed. No range or count check can refuse the variable before its index
    // array is allocated.
    const Tovlin::IntVectorDataPtr bigIndices = zeros<Tovlin::IntVectorData>(big);
    const MeshPrimitivePtr uv = makeMesh();
    uv->variables["uv"] = PrimitiveVariable(PrimitiveVariable::FaceVarying, uvValues(1), bigIndices);
    const MeshPrimitivePtr st = makeMesh();
    st->variables["st"] = PrimitiveVariable(PrimitiveVariable::FaceVarying, uvValues(1), bigIndices);
    const MeshPrimitivePtr normals = makeMesh();
    normals->variables["N"] = PrimitiveVariable(PrimitiveVariable::FaceVarying, normalValues(1), bigIndices);
    const MeshPrimitivePtr positions = makeMesh();
    // More positions than the six vertices need is accepted, so the conversion gets as far as
    // allocating "vlist".
    positions->variables["P"].data = zeros<Tovlin::V3fVectorData>(big / 2);

    // The meshes are built beforehand and the conversions wrapped in lambdas, so
    // checkAllocationCases decides when each one runs. The sizes are counted in elements, and the
    // last row adds the two motion keys.
    checkAllocationCases({
        {"vertex ids", [&] { convert(bigFace.get()); }, allocationError("vidxs", big)},
        {"uv indices", [&] { convert(uv.get()); }, allocationError("uvidxs", big)},
        {"indices of another uv set", [&] { convert(st.get()); }, allocationError("stidxs", big)},
        {"normal indices", [&] { convert(normals.get()); }, allocationError("nidxs", big)},
        {"positions", [&] { convert(positions.get()); }, allocationError("vlist", big / 2)},
        {"positions of motion samples",
         [&] {
             convert({positions, positions});
         },
         allocationError("vlist", big / 2, 2)},
    });
}

TEST_F(MeshAlgoTest, UnusablePositionsThrowAfterTheNodeIsMade)
{
    // `breakPositions` changes a mesh that is otherwise complete, and `label` doubles as the name
    // of the node.
    struct Case
    {
        const char *label;
        std::function<void(MeshPrimitive &)> breakPositions;
        const char *error;
    };
    // The highest vertex id is 5, so the mesh has six vertices and five positions are one too few.
    const std::vector<Case> cases = {
        {"missing", [](MeshPrimitive &m) { m.variables.erase("P"); },
         "Primitive does not have \"P\" primitive variable of interpolation type Vertex."},
        // "vidxs" would refer past the end of "vlist".
        {"short of the last vertex id",
         [](MeshPrimitive &m)
         { m.variables["P"].data = new Tovlin::V3fVectorData(std::vector<Imath::V3f>(5)); },
         "Primitive variable \"P\" has 5 positions, fewer than the 6 vertices of the primitive."},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.label);
        const MeshPrimitivePtr mesh = makeMesh();
        c.breakPositions(*mesh);
        // Calls the mesh converter directly to give each case its own node name; under one shared
        // name, the lookup below could find the node of an earlier case.
        EXPECT_EQ(thrownMessage([&] { TovlinArnold::MeshAlgo::convert(mesh.get(), c.label, nullptr); }),
                  c.error);
        // The throw leaves no returned pointer, so the node is found by name. It exists, but its
        // positions were never written.
        const AtNode *node = AiNodeLookUpByName(nullptr, AtString(c.label));
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(AiArrayGetNumElements(array(node, "vlist")), 0u);
    }
}

// Three samples of one topology whose positions and normals move along z.
std::vector<MeshPrimitivePtr> makeMotionSamples(PrimitiveVariable::Interpolation interpolation,
                                                size_t numNormals,
                                                std::optional<std::vector<int>> indices = std::nullopt)
{
    std::vector<MeshPrimitivePtr> samples;
    for (int i = 0; i < 3; ++i)
    {
        MeshPrimitivePtr sample = makeMesh();
        // The variable holds its data through a general pointer. The cast is valid because
        // makeMesh always stores V3f data in "P".
        auto &p = static_cast<Tovlin::V3fVectorData *>(sample->variables["P"].data.get())->writable();
        for (Imath::V3f &point : p)
        {
            // Sample 1 lies at z = 1 and sample 2 at z = 2, so a key filled from the wrong sample
            // is noticed.
            point.z = float(i);
        }
        sample->variables["N"] = variable(interpolation, normalValues(numNormals, float(i)), indices);
        samples.push_back(sample);
    }
    return samples;
}

TEST_F(MeshAlgoTest, MotionSamplesKeyPositionsAndNormals)
{
    // Two normals serve all seven face-vertices through the indices, so each key of "nlist" holds
    // two values while "nidxs" holds seven.
    std::vector<MeshPrimitivePtr> samples =
        makeMotionSamples(PrimitiveVariable::FaceVarying, 2, std::vector<int>{0, 1, 0, 1, 0, 1, 0});
    // Indices, uv sets and user parameters come from the first sample alone.
    samples[1]->variables["N"].indices = ints({1, 1, 1, 1, 1, 1, 1});
    // Only the first sample has "uv" and only the third has "Cs": the former must reach the node,
    // and the latter must vanish without a warning.
    samples[0]->variables["uv"] = variable(PrimitiveVariable::Vertex, uvValues(6));
    samples[2]->variables["Cs"] = variable(PrimitiveVariable::Uniform, floats({1, 2}));
    const AtNode *node = convert(samples);

    EXPECT_EQ(AiArrayGetNumKeys(array(node, "vlist")), 3u);
    EXPECT_EQ(AiArrayGetNumKeys(array(node, "nlist")), 3u);
    for (uint8_t key = 0; key < 3; ++key)
    {
        // Cast to int because a uint8_t would be printed as a character.
        SCOPED_TRACE(int(key));
        EXPECT_EQ(keyValues<Imath::V3f>(node, "vlist", key),
                  dataValues<Imath::V3f>(samples[key]->variables["P"].data));
        EXPECT_EQ(keyValues<Imath::V3f>(node, "nlist", key),
                  dataValues<Imath::V3f>(samples[key]->variables["N"].data));
    }
    // The first sample's indices; the run of ones set on the second sample has no effect.
    EXPECT_EQ(keyValues<unsigned>(node, "nidxs"), std::vector<unsigned>({0, 1, 0, 1, 0, 1, 0}));
    EXPECT_TRUE(AiNodeGetBool(node, AtString("smoothing")));
    EXPECT_EQ(keyValues<unsigned>(node, "uvidxs"), unsignedOf(g_vertexIds));
    EXPECT_TRUE(userParameterNames(node).empty());
    EXPECT_EQ(AiNodeGetFlt(node, AtString("motion_start")), 0.25f);
    EXPECT_EQ(AiNodeGetFlt(node, AtString("motion_end")), 0.75f);
    expectMessages({});
}

// A single sample still goes through the motion overload, so the node gets its motion range
// although each array has just one key.
TEST_F(MeshAlgoTest, OneMotionSampleGivesOneKey)
{
    const std::vector<MeshPrimitivePtr> samples = {makeMotionSamples(PrimitiveVariable::Vertex, 6)[0]};
    const AtNode *node = convert(samples);

    EXPECT_EQ(AiArrayGetNumKeys(array(node, "vlist")), 1u);
    EXPECT_EQ(AiArrayGetNumKeys(array(node, "nlist")), 1u);
    // Normals per vertex without indices use the vertex ids themselves, as signed integers, just
    // as for a mesh without motion.
    EXPECT_EQ(keyValues<int>(node, "nidxs"), g_vertexIds);
    EXPECT_EQ(AiNodeGetFlt(node, AtString("motion_end")), 0.75f);
}

// One entry per motion sample, where an empty entry stands for a sample without "N". An empty
// message list means the normals are dropped silently.
struct NormalWalkCase
{
    const char *label;
    std::vector<std::optional<PrimitiveVariable>> normals;
    std::vector<ExpectedMessage> messages;
};

TEST_F(MeshAlgoTest, MotionNormalsNeedEverySample)
{
    const PrimitiveVariable vertexN = variable(PrimitiveVariable::Vertex, normalValues(6));
    // A sample that merely lacks "N" gives no warning, whichever sample it is; data that is
    // present but unusable does. The row with two Uniform samples expects one warning, not two,
    // because looking stops at the first refusal. In the last row index 6 is just past six
    // normals.
    const std::vector<NormalWalkCase> cases = {
        {"the second sample lacks N", {vertexN, std::nullopt}, {}},
        {"the first sample lacks N", {std::nullopt, vertexN}, {}},
        {"Vertex then FaceVarying",
         {vertexN, variable(PrimitiveVariable::FaceVarying, normalValues(7)), vertexN},
         {{g_warning, "MeshAlgo",
           "Variable \"N\" has inconsistent interpolation types - not generating normals."}}},
        {"a refused first N stops the walk",
         {variable(PrimitiveVariable::Uniform, normalValues(2)),
          variable(PrimitiveVariable::Uniform, normalValues(2))},
         {{g_warning, "MeshAlgo",
           "Variable \"N\" has unsupported interpolation type - not generating normals."}}},
        {"a refused later N",
         {vertexN, variable(PrimitiveVariable::Vertex, floats({1, 2, 3, 4, 5, 6}))},
         {{g_warning, "MeshAlgo",
           "Variable \"N\" has unsupported type \"FloatVectorData\" (expected V3fVectorData)."}}},
        {"the first sample's indices outside its normals",
         {variable(PrimitiveVariable::Vertex, normalValues(6), std::vector<int>{0, 1, 2, 3, 4, 6}), vertexN},
         {{g_warning, "MeshAlgo",
           "Variable \"N\" has indices outside its values - not generating normals."}}},
    };
    for (const NormalWalkCase &c : cases)
    {
        SCOPED_TRACE(c.label);
        const size_t first = messages().size();
        std::vector<MeshPrimitivePtr> samples;
        for (const std::optional<PrimitiveVariable> &n : c.normals)
        {
            samples.push_back(makeMesh());
            if (n)
            {
                samples.back()->variables["N"] = *n;
            }
        }
        const AtNode *node = convert(samples);

        expectNoNormals(node);
        // Losing the normals does not affect the positions, which keep a key for each of the two
        // or three samples.
        EXPECT_EQ(AiArrayGetNumKeys(array(node, "vlist")), c.normals.size());
        EXPECT_EQ(AiNodeGetFlt(node, AtString("motion_start")), 0.25f);
        EXPECT_EQ(AiNodeGetFlt(node, AtString("motion_end")), 0.75f);
        expectMessagesSince(first, c.messages);
    }
}

// Eight normals are enough for seven face-vertices, so the third sample is not refused with a
// warning. Its count differs from the other samples' seven, though, and one array needs the same
// length in each key, so the conversion throws.
TEST_F(MeshAlgoTest, MotionNormalsOfDifferentCountsThrow)
{
    std::vector<MeshPrimitivePtr> samples = makeMotionSamples(PrimitiveVariable::FaceVarying, 7);
    samples[2]->variables["N"] = variable(PrimitiveVariable::FaceVarying, normalValues(8));
    EXPECT_EQ(thrownMessage([&] { convert(samples); }),
              "ParameterAlgo::dataToArray() : Mismatched sample lengths.");
    const AtNode *node = AiNodeLookUpByName(nullptr, AtString("mesh"));
    ASSERT_NE(node, nullptr);
    // The positions were written, with all three keys, before the normals failed; no part of the
    // normals was.
    EXPECT_EQ(AiArrayGetNumKeys(array(node, "vlist")), 3u);
    expectNoNormals(node);
}

} // namespace

// Shared arrays
// =============

namespace
{

// A mesh whose every array can be handed over: topology, positions, indexed face-varying normals and "uv",
// a Vertex uv set "st" (its indices are the vertex ids), and an indexed face-varying and a uniform user
// variable. `sample` offsets the positions and normals.
MeshPrimitivePtr makeSharingMesh(float sample)
{
    const MeshPrimitivePtr mesh = makeMesh();
    // Replaces the positions from makeMesh to put the sample number in z, so the meshes of two
    // samples hold different values.
    mesh->variables["P"].data = new Tovlin::V3fVectorData(
        {{0, 0, sample}, {1, 0, sample}, {2, 0, sample}, {0, 1, sample}, {1, 1, sample}, {2, 1, sample}});
    // Has its own indices on purpose: FaceVarying data without them would need a generated index
    // array, which has no host storage to read.
    mesh->variables["N"] = variable(PrimitiveVariable::FaceVarying, normalValues(3, sample),
                                    std::vector<int>{0, 1, 2, 1, 0, 2, 2});
    mesh->variables["uv"] =
        variable(PrimitiveVariable::FaceVarying, uvValues(2), std::vector<int>{0, 1, 1, 0, 1, 0, 1});
    mesh->variables["st"] = variable(PrimitiveVariable::Vertex, uvValues(6));
    mesh->variables["tint"] = variable(PrimitiveVariable::FaceVarying, floats({0.5f, 0.25f}),
                                       std::vector<int>{1, 1, 0, 0, 1, 1, 0});
    mesh->variables["weight"] = variable(PrimitiveVariable::Uniform, floats({2, 3}));
    return mesh;
}

// Each array the converter hands over, and the data whose storage it reads in key 0.
std::vector<std::pair<const char *, const Tovlin::Data *>> handedOver(const MeshPrimitive *mesh)
{
    // The pointers listed below are not owning, so the list can be used only while the mesh and
    // its data are alive. The vertex ids appear twice, for "vidxs" and for "stidxs".
    const auto &v = mesh->variables;
    return {
        {"nsides", mesh->verticesPerFace()},
        {"vidxs", mesh->vertexIds()},
        {"vlist", v.at("P").data.get()},
        {"nlist", v.at("N").data.get()},
        {"nidxs", v.at("N").indices.get()},
        {"uvlist", v.at("uv").data.get()},
        {"uvidxs", v.at("uv").indices.get()},
        {"st", v.at("st").data.get()},
        {"stidxs", mesh->vertexIds()},
        {"tint", v.at("tint").data.get()},
        {"tintidxs", v.at("tint").indices.get()},
        {"weight", v.at("weight").data.get()},
    };
}

// Every data object of the mesh, to change as a host would.
std::vector<Tovlin::Data *> dataOf(const MeshPrimitive *mesh)
{
    std::vector<Tovlin::Data *> data = variableData(mesh);
    // The mesh gives out its topology as const, but the tests need to change it the way a host
    // holding the data could.
    data.push_back(const_cast<Tovlin::IntVectorData *>(mesh->verticesPerFace()));
    data.push_back(const_cast<Tovlin::IntVectorData *>(mesh->vertexIds()));
    return data;
}

// The node's arrays read the host's storage, and keep their values whether the host then destroys its
// meshes or changes every data object of them through writable(); in motion, every key reads its sample.
TEST_F(MeshAlgoTest, HandedOverArraysKeepTheirValuesWhateverTheHostDoes)
{
    // Sharing must be on before the conversions, as they are what hands the storage over.
    const ArraySharingScope sharing(true);
    for (const size_t sampleCount : {1, 2})
    {
        for (const HostAction action : {HostAction::Destroy, HostAction::Change})
        {
            SCOPED_TRACE(std::to_string(sampleCount) + " samples, action " + std::to_string(int(action)));
            std::vector<MeshPrimitivePtr> samples;
            for (size_t sample = 0; sample < sampleCount; ++sample)
            {
                samples.push_back(makeSharingMesh(float(sample)));
            }
            // One sample takes the overload without motion and two take the one with it, so both
            // routes are checked for sharing.
            const AtNode *node = sampleCount == 1 ? convert(samples.front().get()) : convert(samples);
            // This has to come before the host's action below, which destroys or changes the very
            // data these pointers refer to.
            for (const auto &[name, data] : handedOver(samples.front().get()))
            {
                EXPECT_TRUE(readsStorageOf(array(node, name), data)) << name;
            }
            // Key 0 was covered above. Only positions and normals have further keys, since the
            // other arrays come from the first sample alone.
            for (size_t key = 1; key < sampleCount; ++key)
            {
                const auto k = static_cast<uint8_t>(key);
                EXPECT_TRUE(readsStorageOf(array(node, "vlist"), samples[key]->variables["P"].data.get(), k));
                EXPECT_TRUE(readsStorageOf(array(node, "nlist"), samples[key]->variables["N"].data.get(), k));
            }
            // dataOf is passed as a function, not as a ready list, so the data objects can be
            // gathered from the meshes when they are needed.
            expectArraysOutlive(action, node, samples, dataOf);
        }
    }
    expectMessages({});
}

// Ending the universe releases every array's share of the host's storage, once (a second release would be a
// double free under the sanitizers).
TEST_F(MeshAlgoTest, EndingTheUniverseReleasesTheHostsStorage)
{
    const ArraySharingScope sharing(true);
    const MeshPrimitivePtr mesh = makeSharingMesh(0);
    convert(mesh.get());
    // The same mesh serves as both samples, so its positions and normals back two keys of one
    // array, on top of the node made above. Each of those shares has to be released.
    convert({mesh, mesh});
    AiEnd();
    // The mesh is still alive here, so its data still exists and any sharing left over would have
    // to come from the renderer.
    for (Tovlin::Data *data : dataOf(mesh.get()))
    {
        EXPECT_FALSE(wasShared(data)) << data->typeName();
    }
    // Starts the renderer again after the AiEnd above, so that whatever runs next finds it
    // running.
    AiBegin();
}

} // namespace
