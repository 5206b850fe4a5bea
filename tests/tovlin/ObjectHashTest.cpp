// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "Builders.h"

#include "Tovlin/CompoundData.h"
#include "Tovlin/SplineData.h"
#include "TovlinScene/Camera.h"
#include "TovlinScene/CurvesPrimitive.h"
#include "TovlinScene/MeshPrimitive.h"
#include "TovlinScene/PointsPrimitive.h"
#include "TovlinScene/SpherePrimitive.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

using namespace Tovlin;
using namespace TovlinScene;
using namespace TovlinTest;

namespace
{

// Each call builds a new object, so a test can call one maker twice and compare the hashes of two
// objects that were built apart.
typedef std::function<ObjectPtr()> Maker;

/// Two makers of objects that differ in one value: each makes equal objects every time it is called.
struct DifferingPair
{
    // Traced around the checks of the pair, so that a failure names the row it came from.
    const char *label;
    Maker a;
    Maker b;
};

// D can't be deduced from its nested ValueType, so callers name it; in return the parameter has a
// fixed type, and a braced list such as {1, 3} converts to it.
template<class D>
Maker data(typename D::ValueType value)
{
    // The value is held by the lambda, which outlives this call. It is const there, so each object
    // made copies from it and the next call finds it unchanged.
    return [value] { return ObjectPtr(make<D>(value)); };
}

// Apart from data() because the interpretation is a second constructor argument, which lets a pair
// hold the same vectors and differ in interpretation alone.
Maker geometric(std::vector<Imath::V3f> value, GeometricData::Interpretation interpretation)
{
    return [=] { return ObjectPtr(make<V3fVectorData>(value, interpretation)); };
}

// "b" is there with a null pointer, so that a map with a null entry can be set against one that
// lacks the key: the two must not hash alike.
CompoundDataMap compound(float value)
{
    return {{InternedString("a"), make<FloatData>(value)}, {InternedString("b"), nullptr}};
}

// Only the middle point, at 0.5, moves with `y`; the ends and the basis stay fixed, so two of
// these splines differ in a single number.
Splineff spline(float y)
{
    return Splineff(CubicBasisf::catmullRom(), {{0.0f, 0.0f}, {0.5f, y}, {1.0f, 1.0f}});
}

/// A quad and a triangle with a colour per face-corner through indices, a float per face and a string.
MeshPrimitivePtr makeMesh()
{
    // The face sizes 4 and 3 take seven ids: 0 1 2 3 for the quad and 1 4 2 for the triangle. The
    // highest id is 4, hence five points.
    MeshPrimitivePtr mesh =
        make<MeshPrimitive>(ints({4, 3}), ints({0, 1, 2, 3, 1, 4, 2}), "linear", points(5));
    // Seven indices, one for each face-corner (4 + 3), choose between two colours, so the index
    // list can change while the colours stay the same.
    mesh->variables["Cs"] =
        PrimitiveVariable(PrimitiveVariable::FaceVarying,
                          make<Color3fVectorData>(std::vector<Imath::Color3f>{{1, 0, 0}, {0, 1, 0}}),
                          ints({0, 1, 0, 1, 0, 1, 0}));
    // Uniform means one value per face, so two faces take two floats.
    mesh->variables["temperature"] = PrimitiveVariable(PrimitiveVariable::Uniform, floats({0.5f, 1.5f}));
    mesh->variables["label"] = PrimitiveVariable(PrimitiveVariable::Constant, make<StringData>("rock"));
    // One crease of two vertices, 0 and 1, with sharpness 2. The lengths say how many ids each
    // crease takes, so their sum is the number of ids.
    mesh->setCreases(ints({2}), ints({0, 1}), floats({2.0f}));
    mesh->setCorners(ints({3}), floats({1.0f}));
    return mesh;
}

/// A maker of makeMesh() changed by `change`.
Maker mesh(std::function<void(MeshPrimitive &)> change = [](MeshPrimitive &) {})
{
    // The change runs on a mesh newly made in every call, so it never builds up from call to call.
    // The default changes nothing and gives the plain mesh that the others are set against.
    return [change]
    {
        MeshPrimitivePtr m = makeMesh();
        change(*m);
        return ObjectPtr(m);
    };
}

/// A maker of meshes of these faces and no variables.
Maker faces(std::vector<int> counts, std::vector<int> ids)
{
    // Only the sizes and ids go in, so a pair can differ in how the same seven ids are split, as
    // {4, 3} against {3, 4}.
    return [=] { return ObjectPtr(make<MeshPrimitive>(ints(counts), ints(ids))); };
}

Maker curves(const CubicBasisf &basis, bool periodic, std::vector<int> counts)
{
    // `basis` is a reference, but capturing by value copies the object it refers to, so a
    // temporary passed for it may end before the maker is called.
    return [=] { return ObjectPtr(make<CurvesPrimitive>(ints(counts), basis, periodic)); };
}

Maker sphere(float radius, float zMin, float zMax, float thetaMax)
{
    return [=] { return ObjectPtr(make<SpherePrimitive>(radius, zMin, zMax, thetaMax)); };
}

// The change starts from a default camera. A pair whose other side changes nothing therefore tests
// something only while the value set differs from the camera's default.
Maker camera(std::function<void(Camera &)> change)
{
    return [change]
    {
        CameraPtr c = make<Camera>();
        change(*c);
        return ObjectPtr(c);
    };
}

} // namespace

// Runs four checks on each pair: its two objects hash differently, each side hashes the same when
// built again, and a copy hashes as the object it was made from. To cover a new type or member,
// add a row that changes just that one value.
TEST(ObjectHashTest, OneChangedValueChangesTheHash)
{
    const Imath::V3f one(1, 2, 3);
    // Some rows are close on purpose. 0 and -0 compare equal but differ in the sign bit. 0.5 +
    // 1e-16 rounds to the next double after 0.5, about 1.1e-16 above it, which a hash taken
    // through float would lose. {"a", "bc"} and {"ab", "c"} hold the same characters, so the
    // string lengths must count. An int and an unsigned int of 1 have the same bytes, so the type
    // must count too.
    const DifferingPair pairs[] = {
        {"BoolData", data<BoolData>(false), data<BoolData>(true)},
        {"IntData", data<IntData>(1), data<IntData>(-1)},
        {"UIntData", data<UIntData>(1), data<UIntData>(2)},
        {"FloatData", data<FloatData>(0.5f), data<FloatData>(0.25f)},
        {"FloatData of 0 and -0", data<FloatData>(0.0f), data<FloatData>(-0.0f)},
        {"DoubleData", data<DoubleData>(0.5), data<DoubleData>(0.5 + 1e-16)},
        {"StringData", data<StringData>("ab"), data<StringData>("ba")},
        {"V2fData", data<V2fData>({1, 2}), data<V2fData>({2, 1})},
        {"V2iData", data<V2iData>({1, 2}), data<V2iData>({1, 3})},
        {"V3fData", data<V3fData>({1, 2, 3}), data<V3fData>({1, 2, 4})},
        {"V3iData", data<V3iData>({1, 2, 3}), data<V3iData>({0, 2, 3})},
        {"Color3fData", data<Color3fData>({1, 0, 0}), data<Color3fData>({0, 1, 0})},
        {"Color4fData", data<Color4fData>({1, 0, 0, 1}), data<Color4fData>({1, 0, 0, 0})},
        {"M44fData", data<M44fData>(Imath::M44f()), data<M44fData>(Imath::M44f().setTranslation(one))},
        {"M44dData", data<M44dData>(Imath::M44d()), data<M44dData>(Imath::M44d().setScale(2.0))},
        {"BoolVectorData", data<BoolVectorData>({true, false}), data<BoolVectorData>({true, true})},
        {"IntVectorData", data<IntVectorData>({1, 2}), data<IntVectorData>({1, 2, 0})},
        {"UIntVectorData", data<UIntVectorData>({1, 2}), data<UIntVectorData>({2, 1})},
        {"FloatVectorData", data<FloatVectorData>({1, 2}), data<FloatVectorData>({1, 2.5f})},
        {"DoubleVectorData", data<DoubleVectorData>({1, 2}), data<DoubleVectorData>({1})},
        {"StringVectorData", data<StringVectorData>({"a", "bc"}), data<StringVectorData>({"ab", "c"})},
        {"V2fVectorDataBase", data<V2fVectorDataBase>({{1, 2}}), data<V2fVectorDataBase>({{1, 2}, {1, 2}})},
        {"V3fVectorDataBase", data<V3fVectorDataBase>({one}), data<V3fVectorDataBase>({-one})},
        {"V2fVectorData", data<V2fVectorData>({{1, 2}}), data<V2fVectorData>({{1, 0}})},
        {"V3fVectorData", geometric({one}, GeometricData::Point),
         geometric({one, one}, GeometricData::Point)},
        {"V3fVectorData interpretation", geometric({one}, GeometricData::Point),
         geometric({one}, GeometricData::Normal)},
        {"V2iVectorData", data<V2iVectorData>({{1, 2}}), data<V2iVectorData>({{2, 2}})},
        {"V3iVectorData", data<V3iVectorData>({{1, 2, 3}}), data<V3iVectorData>({{1, 2, 3}, {0, 0, 0}})},
        {"Color3fVectorData", data<Color3fVectorData>({{1, 1, 1}}), data<Color3fVectorData>({{1, 1, 0}})},
        {"Color4fVectorData", data<Color4fVectorData>({{1, 1, 1, 1}}),
         data<Color4fVectorData>({{1, 1, 1, 0}})},
        {"M44fVectorData", data<M44fVectorData>({Imath::M44f()}), data<M44fVectorData>({Imath::M44f(), {}})},
        {"M44dVectorData", data<M44dVectorData>({Imath::M44d()}), data<M44dVectorData>({Imath::M44d(2.0)})},
        {"CompoundData entry", data<CompoundData>(compound(1)), data<CompoundData>(compound(2))},
        {"CompoundData null entry", data<CompoundData>(compound(1)),
         data<CompoundData>({{InternedString("a"), make<FloatData>(1.0f)}})},
        {"SplineffData point", data<SplineffData>(spline(0.5f)), data<SplineffData>(spline(0.75f))},
        {"SplineffData basis", data<SplineffData>(spline(0.5f)),
         data<SplineffData>(Splineff(CubicBasisf::bSpline(), spline(0.5f).points))},
        {"same bytes, other type", data<IntData>(1), data<UIntData>(1)},
        {"same floats, other type", data<V3fData>(one), data<Color3fData>({1, 2, 3})},

        {"mesh position", mesh(),
         mesh([](MeshPrimitive &m) { m.variableData<V3fVectorData>("P")->writable()[2].y = 1; })},
        {"mesh uniform value", mesh(),
         mesh([](MeshPrimitive &m) { m.variableData<FloatVectorData>("temperature")->writable()[1] = 2; })},
        {"mesh string value", mesh(),
         mesh([](MeshPrimitive &m) { m.variableData<StringData>("label")->writable() = "tree"; })},
        {"mesh variable interpolation", mesh(),
         mesh([](MeshPrimitive &m)
              { m.variables["temperature"].interpolation = PrimitiveVariable::Varying; })},
        {"mesh variable name", mesh(),
         mesh(
             [](MeshPrimitive &m)
             {
                 // The new entry is filled before the old one is erased, as it copies from it.
                 // Values and interpolation stay the same, so the name is the only difference.
                 m.variables["temperature2"] = m.variables["temperature"];
                 m.variables.erase("temperature");
             })},
        {"mesh variable added", mesh(),
         mesh([](MeshPrimitive &m)
              { m.variables["N"] = PrimitiveVariable(PrimitiveVariable::Vertex, points(5)); })},
        {"mesh variable indices", mesh(),
         mesh([](MeshPrimitive &m) { m.variables["Cs"].indices->writable()[6] = 1; })},
        {"mesh variable without its indices", mesh(),
         mesh([](MeshPrimitive &m) { m.variables["Cs"].indices = nullptr; })},
        {"mesh vertex ids", faces({4, 3}, {0, 1, 2, 3, 1, 4, 2}), faces({4, 3}, {0, 1, 2, 3, 1, 4, 3})},
        {"mesh face sizes", faces({4, 3}, {0, 1, 2, 3, 1, 4, 2}), faces({3, 4}, {0, 1, 2, 3, 1, 4, 2})},
        {"mesh interpolation", mesh(), mesh([](MeshPrimitive &m) { m.setInterpolation("catmullClark"); })},
        {"mesh crease sharpness", mesh(),
         mesh(
             [](MeshPrimitive &m) {
                 // The same edge, 0 to 1, as in makeMesh(), with sharpness 3 in place of 2.
                 m.setCreases(ints({2}), ints({0, 1}), floats({3.0f}));
             })},
        {"mesh crease vertices", mesh(),
         mesh(
             [](MeshPrimitive &m) {
                 // The length and sharpness of makeMesh() are kept; the crease moves from vertices
                 // 0 and 1 to 1 and 2.
                 m.setCreases(ints({2}), ints({1, 2}), floats({2.0f}));
             })},
        {"mesh corner", mesh(), mesh([](MeshPrimitive &m) { m.setCorners(ints({4}), floats({1.0f})); })},
        {"mesh corner sharpness", mesh(),
         mesh([](MeshPrimitive &m) { m.setCorners(ints({3}), floats({1.5f})); })},

        {"curves basis", curves(CubicBasisf::bSpline(), false, {4}),
         curves(CubicBasisf::catmullRom(), false, {4})},
        {"curves periodic", curves(CubicBasisf::linear(), false, {4}),
         curves(CubicBasisf::linear(), true, {4})},
        {"curves vertex counts", curves(CubicBasisf::linear(), false, {4, 2}),
         curves(CubicBasisf::linear(), false, {2, 4})},
        {"points count", [] { return ObjectPtr(make<PointsPrimitive>(size_t(3))); },
         [] { return ObjectPtr(make<PointsPrimitive>(size_t(4))); }},
        {"sphere radius", sphere(1, -1, 1, 360), sphere(2, -1, 1, 360)},
        {"sphere zMin", sphere(1, -1, 1, 360), sphere(1, -0.5f, 1, 360)},
        {"sphere zMax", sphere(1, -1, 1, 360), sphere(1, -1, 0.5f, 360)},
        {"sphere thetaMax", sphere(1, -1, 1, 360), sphere(1, -1, 1, 180)},
        {"camera projection", camera([](Camera &) {}),
         camera([](Camera &c) { c.setProjection("perspective"); })},
        {"camera focal length world scale", camera([](Camera &) {}),
         camera([](Camera &c) { c.setFocalLengthWorldScale(1); })},
        {"camera resolution", camera([](Camera &) {}),
         camera(
             [](Camera &c) {
                 c.setResolution({640, 481});
             })},
        {"camera extra parameter", camera([](Camera &c) { c.parameters()["near"] = make<FloatData>(1.0f); }),
         camera([](Camera &c) { c.parameters()["near"] = make<FloatData>(2.0f); })},
        {"mesh and points of the same variables", [] { return ObjectPtr(make<PointsPrimitive>(size_t(0))); },
         [] { return ObjectPtr(make<MeshPrimitive>()); }},
    };
    for (const auto &pair : pairs)
    {
        SCOPED_TRACE(pair.label);
        const ObjectPtr a = pair.a();
        const ObjectPtr b = pair.b();
        EXPECT_NE(a->hash(), b->hash());
        // The maker is called again here, so the hash must follow from the contents and not from
        // the address of the object.
        EXPECT_EQ(a->hash(), pair.a()->hash());
        EXPECT_EQ(b->hash(), pair.b()->hash());
        EXPECT_EQ(a->hash(), a->copy()->hash());
    }
}

// Follows one object through two writes, to show that its hash keeps up with its value and that a
// copy made earlier keeps its own.
TEST(ObjectHashTest, WritingAValueChangesTheHashOfItsObjectOnly)
{
    FloatVectorDataPtr values = floats({1, 2, 3});
    const MurmurHash before = values->hash();
    // Copied before the write, so it must go on holding {1, 2, 3} whatever is done through
    // `values`.
    FloatVectorDataPtr copy = values->copy();
    values->writable()[0] = 4;
    EXPECT_NE(values->hash(), before);
    // It is not enough that the hash changed: it must be the one that a new object holding {4, 2,
    // 3} has.
    EXPECT_EQ(values->hash(), floats({4, 2, 3})->hash());
    EXPECT_EQ(copy->hash(), before);

    // Written again in place, where the value is no longer shared.
    values->writable()[0] = 1;
    // The value is {1, 2, 3} again, so the first hash must come back. A result kept from the
    // hash() calls made at {4, 2, 3} would fail here.
    EXPECT_EQ(values->hash(), before);
}

// Makes eight copies of one mesh, then hashes each in a thread of its own. Nothing hashes the mesh
// or its copies beforehand, so the first hash() calls on them are the ones that may overlap.
TEST(ObjectHashTest, ThreadsHashOneSharedValueAlike)
{
    MeshPrimitivePtr original = makeMesh();
    std::vector<ObjectPtr> copies;
    // Sized before any thread starts: each thread writes its own element, and the vector must not
    // reallocate under them.
    std::vector<MurmurHash> hashes(8);
    for (size_t i = 0; i < hashes.size(); ++i)
    {
        copies.push_back(original->copy());
    }
    std::vector<std::thread> threads;
    for (size_t i = 0; i < hashes.size(); ++i)
    {
        // `i` is captured by value because the loop goes on changing it while the thread runs. The
        // vectors are captured by reference and outlive the threads, which are joined below.
        threads.emplace_back([&, i] { hashes[i] = copies[i]->hash(); });
    }
    for (std::thread &thread : threads)
    {
        // Every thread has to finish before the hashes are read, and destroying a std::thread that
        // is still joinable ends the program.
        thread.join();
    }
    for (const MurmurHash &hash : hashes)
    {
        // The expected hash comes from a mesh built anew on this thread, so the results are held
        // to an independent value and not merely to each other.
        EXPECT_EQ(hash, makeMesh()->hash());
    }
}
