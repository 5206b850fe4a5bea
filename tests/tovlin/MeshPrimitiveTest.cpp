// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "TovlinScene/MeshPrimitive.h"

#include "Builders.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Tovlin;
using namespace TovlinScene;
using namespace TovlinTest;

namespace
{

/// Two quads side by side: 6 vertices.
MeshPrimitivePtr makeTwoQuads()
{
    // Faces 0, 1, 4, 3 and 1, 2, 5, 4 share the edge between vertices 1 and 4. The ids run from 0
    // to 5, which gives the mesh its 6 vertices without a "P" variable; the crease and corner
    // tests rely on that limit.
    return make<MeshPrimitive>(ints({4, 4}), ints({0, 1, 4, 3, 1, 2, 5, 4}), "catmullClark");
}

} // namespace

TEST(MeshPrimitiveTest, Topology)
{
    // The array stays in a variable of its own so that the test can write to it after the mesh is
    // built.
    const IntVectorDataPtr ids = ints({0, 1, 4, 3, 1, 2, 5, 4});
    const MeshPrimitivePtr mesh = make<MeshPrimitive>(ints({4, 4}), ids, "catmullClark", points(6));
    EXPECT_EQ(mesh->numFaces(), 2u);
    EXPECT_EQ(mesh->vertexIds()->readable(), ids->readable());
    EXPECT_EQ(mesh->interpolation(), "catmullClark");
    EXPECT_EQ(mesh->variables.at("P").interpolation, PrimitiveVariable::Vertex);
    EXPECT_TRUE(mesh->creaseLengths()->readable().empty());
    EXPECT_TRUE(mesh->cornerSharpnesses()->readable().empty());

    // The mesh keeps its own copy: writing the caller's array later does not change it.
    ids->writable()[0] = 5;
    EXPECT_EQ(mesh->vertexIds()->readable()[0], 0);

    // A mesh made without arguments must be valid as well, with "linear" as its interpolation.
    EXPECT_EQ(make<MeshPrimitive>()->interpolation(), "linear");
}

TEST(MeshPrimitiveTest, InconsistentTopologyThrows)
{
    // The counts must add up to exactly the number of ids: 4 + 3 = 7 against 6 is too few, and 3
    // against 4 is too many. An empty array is allowed and differs from a null one, so each null
    // row pairs the null with an empty array to fail for that reason alone. The messages name the
    // position of the first bad element, such as vertexIds[1].
    const struct
    {
        const char *label;
        IntVectorDataPtr verticesPerFace;
        IntVectorDataPtr vertexIds;
        std::string expected;
    } table[] = {
        {"null counts", nullptr, ints({}), "MeshPrimitive: verticesPerFace is null."},
        {"null ids", ints({}), nullptr, "MeshPrimitive: vertexIds is null."},
        {"negative count", ints({3, -1}), ints({0, 1, 2}),
         "MeshPrimitive: verticesPerFace[1] is -1; face vertex counts must be at least 0."},
        {"negative id", ints({3}), ints({0, -2, 1}),
         "MeshPrimitive: vertexIds[1] is -2; vertex ids must be at least 0."},
        {"too few ids", ints({4, 3}), ints({0, 1, 2, 3, 0, 1}),
         "MeshPrimitive: verticesPerFace adds up to 7 face-corners but vertexIds holds 6."},
        {"too many ids", ints({3}), ints({0, 1, 2, 3}),
         "MeshPrimitive: verticesPerFace adds up to 3 face-corners but vertexIds holds 4."},
    };
    for (const auto &r : table)
    {
        SCOPED_TRACE(r.label);
        EXPECT_EQ(exceptionText([&] { MeshPrimitive(r.verticesPerFace, r.vertexIds); }), r.expected);
    }
}

TEST(MeshPrimitiveTest, CreasesAndCorners)
{
    const MeshPrimitivePtr mesh = makeTwoQuads();
    // The lengths split the flat id list: 3 takes 0, 1, 2 for the first crease and 1 takes 5 for
    // the second, so 3 + 1 must equal the 4 ids. There is one sharpness per crease, not one per
    // edge or vertex.
    mesh->setCreases(ints({3, 1}), ints({0, 1, 2, 5}), floats({2.5f, 1}));
    mesh->setCorners(ints({5}), floats({10}));
    EXPECT_EQ(mesh->creaseLengths()->readable(), std::vector<int>({3, 1}));
    EXPECT_EQ(mesh->creaseIds()->readable(), std::vector<int>({0, 1, 2, 5}));
    EXPECT_EQ(mesh->creaseSharpnesses()->readable(), std::vector<float>({2.5f, 1}));
    EXPECT_EQ(mesh->cornerIds()->readable(), std::vector<int>({5}));
    EXPECT_EQ(mesh->cornerSharpnesses()->readable(), std::vector<float>({10}));

    const MeshPrimitivePtr copy = mesh->copy();
    EXPECT_TRUE(copy->isEqualTo(mesh.get()));
    // Equality alone would not show that the corners were copied if it ignored them, so the ids
    // are read as well.
    EXPECT_EQ(copy->cornerIds()->readable(), std::vector<int>({5}));
    // Setting empty arrays is valid and removes the corners. Doing it on the copy shows that
    // isEqualTo takes corners into account.
    copy->setCorners(ints({}), floats({}));
    EXPECT_FALSE(copy->isEqualTo(mesh.get()));
}

TEST(MeshPrimitiveTest, InconsistentCreasesAndCornersThrow)
{
    const struct
    {
        const char *label;
        // Each row stores its call as a function, so that setCreases and setCorners, with their
        // different arguments, can share one table and one loop.
        std::function<void(MeshPrimitive &)> set;
        std::string expected;
    } table[] = {
        {"null crease ids", [](MeshPrimitive &m) { m.setCreases(ints({2}), nullptr, floats({1})); },
         "MeshPrimitive::setCreases: ids is null."},
        {"crease of no vertices",
         [](MeshPrimitive &m) {
             // The lengths 2 + 0 do match the 2 ids and both creases have a sharpness, so only the
             // zero length can be the cause of the error.
             m.setCreases(ints({2, 0}), ints({0, 1}), floats({1, 1}));
         },
         "MeshPrimitive::setCreases: lengths[1] is 0; crease lengths must be at least 1."},
        {"lengths and ids differ",
         [](MeshPrimitive &m) {
             m.setCreases(ints({3}), ints({0, 1}), floats({1}));
         },
         "MeshPrimitive::setCreases: lengths add up to 3 crease vertices but ids holds 2."},
        {"sharpness per crease",
         [](MeshPrimitive &m) {
             // One crease with two vertices takes one sharpness; two values would fit a rule of
             // one per vertex, which is not the rule here.
             m.setCreases(ints({2}), ints({0, 1}), floats({1, 2}));
         },
         "MeshPrimitive::setCreases: the sizes of lengths (1) and sharpnesses (2) differ."},
        {"crease id past the vertices",
         [](MeshPrimitive &m) {
             // With 6 vertices the valid ids are 0 to 5, so 6 is the first one past the end.
             m.setCreases(ints({2}), ints({0, 6}), floats({1}));
         },
         "MeshPrimitive::setCreases: ids[1] is 6, which is not a vertex of the mesh (it has 6 vertices)."},
        {"corner counts differ",
         [](MeshPrimitive &m) {
             m.setCorners(ints({1, 2}), floats({1}));
         },
         "MeshPrimitive::setCorners: the sizes of ids (2) and sharpnesses (1) differ."},
        {"negative corner id", [](MeshPrimitive &m) { m.setCorners(ints({-1}), floats({1})); },
         "MeshPrimitive::setCorners: ids[0] is -1, which is not a vertex of the mesh (it has 6 vertices)."},
    };
    for (const auto &r : table)
    {
        SCOPED_TRACE(r.label);
        // A fresh mesh for each row keeps one failed call from affecting the next.
        const MeshPrimitivePtr mesh = makeTwoQuads();
        EXPECT_EQ(exceptionText([&] { r.set(*mesh); }), r.expected);
        // All arguments must be checked before any is stored: a setter that stored the lengths and
        // then threw over the ids would leave a mesh that differs from a new one.
        EXPECT_TRUE(mesh->isEqualTo(makeTwoQuads().get())) << "the mesh is unchanged";
    }
}
