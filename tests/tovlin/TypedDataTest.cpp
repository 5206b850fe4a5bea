// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "Tovlin/CompoundData.h"
#include "Tovlin/SplineData.h"
#include "Tovlin/VectorTypedData.h"

#include "TovlinScene/Camera.h"
#include "TovlinScene/CurvesPrimitive.h"
#include "TovlinScene/MeshPrimitive.h"
#include "TovlinScene/PointsPrimitive.h"
#include "TovlinScene/SpherePrimitive.h"

#include "Builders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <thread>

using namespace Tovlin;
using TovlinTest::make;

namespace
{

// Pairs what a class reports about itself with what the table expects, so that one loop can check
// classes of unrelated types.
struct TypeRow
{
    TypeId staticId;
    std::string staticName;
    int expectedId;
    std::string expectedName;
};

// T cannot be deduced from the arguments and is named at the call. The static functions are used,
// so no instance is needed and abstract classes could be listed too.
template<class T>
TypeRow row(int expectedId, const char *expectedName)
{
    return {T::staticTypeId(), T::staticTypeName(), expectedId, expectedName};
}

/// Every class of the object model with its id: those other tools rely on, and our own (unique) ones.
const std::vector<TypeRow> &typeTable()
{
    // Built on the first call, from within a test, and so independent of the order in which static
    // objects of other source files are initialised. A new class needs a row here to be covered by
    // the checks on ids and names.
    static const std::vector<TypeRow> table = {
        row<Object>(1, "Object"),
        row<Data>(2, "Data"),
        row<BlindDataHolder>(52, "BlindDataHolder"),
        row<TovlinScene::Renderable>(108000, "Renderable"),
        row<TovlinScene::VisibleRenderable>(108001, "VisibleRenderable"),
        row<TovlinScene::Primitive>(108018, "Primitive"),
        row<TovlinScene::PointsPrimitive>(108002, "PointsPrimitive"),
        row<TovlinScene::MeshPrimitive>(108003, "MeshPrimitive"),
        row<TovlinScene::Camera>(108036, "Camera"),
        row<TovlinScene::SpherePrimitive>(108046, "SpherePrimitive"),
        row<TovlinScene::CurvesPrimitive>(108049, "CurvesPrimitive"),
        row<BoolData>(60, "BoolData"),
        row<IntData>(24, "IntData"),
        row<UIntData>(26, "UIntData"),
        row<FloatData>(22, "FloatData"),
        row<DoubleData>(23, "DoubleData"),
        row<StringData>(29, "StringData"),
        row<V2fData>(32, "V2fData"),
        row<V2iData>(66, "V2iData"),
        row<V3fData>(33, "V3fData"),
        row<V3iData>(131, "V3iData"),
        row<Color3fData>(44, "Color3fData"),
        row<Color4fData>(45, "Color4fData"),
        row<M44fData>(40, "M44fData"),
        row<M44dData>(41, "M44dData"),
        row<BoolVectorData>(160, "BoolVectorData"),
        row<IntVectorData>(5, "IntVectorData"),
        row<UIntVectorData>(6, "UIntVectorData"),
        row<FloatVectorData>(3, "FloatVectorData"),
        row<StringVectorData>(21, "StringVectorData"),
        row<V2fVectorData>(9, "V2fVectorData"),
        row<V3fVectorData>(11, "V3fVectorData"),
        row<Color3fVectorData>(48, "Color3fVectorData"),
        row<Color4fVectorData>(49, "Color4fVectorData"),
        row<M44fVectorData>(17, "M44fVectorData"),
        row<V2fVectorDataBase>(184, "V2fVectorDataBase"),
        row<V3fVectorDataBase>(185, "V3fVectorDataBase"),
        row<DoubleVectorData>(4, "DoubleVectorData"),
        row<V2iVectorData>(10, "V2iVectorData"),
        row<V3iVectorData>(12, "V3iVectorData"),
        row<M44dVectorData>(18, "M44dVectorData"),
        row<CompoundData>(37, "CompoundData"),
        row<SplineffData>(200, "SplineffData"),
    };
    return table;
}

} // namespace

TEST(TypedDataTest, TypeIdsAndNames)
{
    std::set<int> ids;
    for (const TypeRow &r : typeTable())
    {
        SCOPED_TRACE(r.expectedName);
        EXPECT_EQ(r.staticId, r.expectedId);
        EXPECT_EQ(r.staticName, r.expectedName);
        // insert() reports false for an id already present. This catches two classes sharing an id
        // even when the table repeats the same mistake, in which case the comparisons above would
        // pass.
        EXPECT_TRUE(ids.insert(r.staticId).second) << "id " << r.staticId << " is used twice";
    }
}

TEST(TypedDataTest, RunTimeTyping)
{
    const V3fVectorDataPtr points = new V3fVectorData({Imath::V3f(1, 2, 3)}, GeometricData::Point);
    // Seen as a plain Object from here on, so the answers below have to come from the object's
    // actual type and not from the pointer's.
    const ObjectPtr object = points;
    EXPECT_EQ(object->typeId(), V3fVectorDataTypeId);
    EXPECT_STREQ(object->typeName(), "V3fVectorData");
    // The whole chain of bases counts, from Object through Data and the plain vector type to the
    // class itself.
    for (TypeId base : {ObjectTypeId, DataTypeId, V3fVectorDataBaseTypeId, V3fVectorDataTypeId})
    {
        EXPECT_TRUE(object->isInstanceOf(base)) << base;
    }
    EXPECT_FALSE(object->isInstanceOf(V2fVectorDataTypeId));
    EXPECT_TRUE(object->isInstanceOf("V3fVectorDataBase"));
    // One letter short: a name has to match in full, a common beginning is not enough.
    EXPECT_FALSE(object->isInstanceOf("V3fVectorDat"));
    // A null name is answered with false and is not read as a string.
    EXPECT_FALSE(object->isInstanceOf(static_cast<const char *>(nullptr)));

    // The cast takes smart and raw pointers alike and gives the same object back, null for an
    // unrelated type, and null for null.
    EXPECT_EQ(runTimeCast<V3fVectorDataBase>(object), points.get());
    EXPECT_EQ(runTimeCast<Data>(object.get()), points.get());
    EXPECT_EQ(runTimeCast<FloatVectorData>(object), nullptr);
    EXPECT_EQ(runTimeCast<FloatVectorData>(static_cast<Object *>(nullptr)), nullptr);
    // Starting from a pointer to const, the result is const as well.
    const ConstObjectPtr constObject = object;
    const V3fVectorData *constPoints = runTimeCast<V3fVectorData>(constObject);
    EXPECT_EQ(constPoints, points.get());
}

TEST(TypedDataTest, CopySharesStorageUntilWritten)
{
    const FloatVectorDataPtr original = new FloatVectorData({1, 2, 3});
    const FloatVectorDataPtr copy = original->copy();
    // Smart pointers compare by address, so this says that copy() made a new object although its
    // contents are equal.
    EXPECT_NE(copy, original);
    // Both objects still refer to one array; only a request for write access separates them.
    EXPECT_EQ(&copy->readable(), &original->readable());

    // writable() on a shared value first gives this object an array of its own, so the 10 lands in
    // the copy and the original keeps its 1.
    copy->writable()[0] = 10;
    EXPECT_NE(&copy->readable(), &original->readable());
    EXPECT_EQ(original->readable(), std::vector<float>({1, 2, 3}));
    EXPECT_EQ(copy->readable(), std::vector<float>({10, 2, 3}));

    // A value no longer shared is written in place.
    const float *storage = copy->readable().data();
    // The address was taken after the first write had already separated the copy. With a single
    // owner left, a further write must not move the values, or each write would cost a full copy.
    copy->writable()[1] = 20;
    EXPECT_EQ(copy->readable().data(), storage);
}

TEST(TypedDataTest, CopiesMayBeReadAndReleasedFromManyThreads)
{
    // Shared by all the threads and never written by them; the value 7 at both ends is what shows
    // that no write leaked through.
    const IntVectorDataPtr original = new IntVectorData(std::vector<int>(1000, 7));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back(
            [&original]
            {
                for (int i = 0; i < 200; ++i)
                {
                    // Four threads make 200 copies each, so 800 copies take up and give up the
                    // same storage concurrently, which requires its ownership count to be
                    // thread-safe.
                    IntVectorDataPtr copy = original->copy();
                    // A failed ASSERT returns from the lambda only, ending this thread's work and
                    // not the whole test.
                    ASSERT_EQ(copy->readable()[999], 7);
                    // Forces the copy to detach while other threads may be reading or detaching
                    // from the same array.
                    copy->writable()[0] = i;
                }
            });
    }
    // Joining is required before the vector goes out of scope, as destroying a running std::thread
    // ends the program. It also has to come before the last check, which reads the original after
    // the threads are done.
    for (std::thread &thread : threads)
    {
        thread.join();
    }
    EXPECT_EQ(original->readable()[0], 7);
}

TEST(TypedDataTest, DefaultValues)
{
    // Imath leaves the components of a default-constructed vector unset, so the zero has to be
    // provided by the data class.
    EXPECT_EQ(make<V3fData>()->readable(), Imath::V3f(0));
    EXPECT_EQ(make<Color4fData>()->readable(), Imath::Color4f(0));
    // For matrices the default is Imath's identity, not zero.
    EXPECT_EQ(make<M44fData>()->readable(), Imath::M44f());
    EXPECT_FALSE(make<BoolData>()->readable());
    EXPECT_EQ(make<IntData>()->readable(), 0);
    EXPECT_EQ(make<V2fVectorData>()->getInterpretation(), GeometricData::None);
}

TEST(TypedDataTest, SizeAndAddress)
{
    const FloatDataPtr single = new FloatData(2.5f);
    EXPECT_EQ(size(single.get()), 1u);
    // For a single value the address is that of the value inside the object, for an array below
    // that of its first element.
    EXPECT_EQ(address(single.get()), &single->readable());

    const V3fVectorDataPtr points = new V3fVectorData({Imath::V3f(1), Imath::V3f(2)});
    EXPECT_EQ(size(points.get()), 2u);
    EXPECT_EQ(address(points.get()), points->readable().data());

    EXPECT_EQ(address(make<FloatVectorData>().get()), nullptr);
    // std::vector<bool> packs its elements into bits, so the data has a size but no array of bool
    // to point to, and its address is null.
    EXPECT_EQ(size(make<BoolVectorData>(std::vector<bool>{true, false, true}).get()), 3u);
    EXPECT_EQ(address(make<BoolVectorData>(std::vector<bool>{true}).get()), nullptr);
    // A spline is not a plain block of values either and gives no address.
    EXPECT_EQ(address(make<SplineffData>().get()), nullptr);
    // Null data counts as empty, with size 0 and a null address, so callers need not test for it
    // first.
    EXPECT_EQ(size(static_cast<const Data *>(nullptr)), 0u);
    EXPECT_EQ(address(static_cast<const Data *>(nullptr)), nullptr);
}

TEST(TypedDataTest, IsEqualTo)
{
    const V2fVectorDataPtr uvs = new V2fVectorData({Imath::V2f(0, 1)}, GeometricData::UV);
    EXPECT_TRUE(uvs->isEqualTo(uvs->copy().get()));
    // The values are the same, but the interpretation was left at its default instead of UV, and
    // that alone makes the data unequal.
    EXPECT_FALSE(uvs->isEqualTo(make<V2fVectorData>(std::vector<Imath::V2f>{Imath::V2f(0, 1)}).get()));
    // The type has to be the same too: a plain array of the same values is not equal to the
    // geometric one, nor is a float 1 to a double 1 below.
    EXPECT_FALSE(uvs->isEqualTo(make<V2fVectorDataBase>(std::vector<Imath::V2f>{Imath::V2f(0, 1)}).get()));
    EXPECT_FALSE(make<FloatData>(1.0f)->isEqualTo(make<DoubleData>(1.0).get()));
    EXPECT_FALSE(make<FloatData>(1.0f)->isEqualTo(nullptr));
    // Values are compared with the usual floating-point rules, under which NaN differs from NaN,
    // so data holding one does not equal other data holding one.
    EXPECT_FALSE(make<FloatData>(std::nanf(""))->isEqualTo(make<FloatData>(std::nanf("")).get()));
}

TEST(TypedDataTest, CompoundDataEntriesAreNotSharedAfterWriting)
{
    const CompoundDataPtr original = new CompoundData;
    original->writable()["a"] = new FloatData(1);
    // A null entry is allowed and has to survive copying, comparing and counting below.
    original->writable()["none"] = nullptr;

    const CompoundDataPtr copy = original->copy();
    EXPECT_TRUE(copy->isEqualTo(original.get()));
    // The map holds pointers, so copying the map alone would leave both sides pointing at the same
    // FloatData and turn the original's 1 into 2. Write access to the copy therefore has to give
    // it entries of its own.
    runTimeCast<FloatData>(copy->writable()["a"])->writable() = 2;

    EXPECT_EQ(runTimeCast<FloatData>(original->readable().at("a"))->readable(), 1);
    EXPECT_FALSE(copy->isEqualTo(original.get()));
    // at() throws for a missing key, so this shows that the entry is still there and still null.
    EXPECT_EQ(copy->readable().at("none"), nullptr);
    // The size is the number of entries, the null one included.
    EXPECT_EQ(size(copy.get()), 2u);
}

TEST(TypedDataTest, SplineData)
{
    Splineff spline(CubicBasisf::bezier());
    // Two points share the position 0.5, which a spline uses for a jump in value; both must be
    // kept, as the count of 2 below confirms.
    spline.points = {{0, 0}, {0.5f, 1}, {0.5f, 2}};
    const SplineffDataPtr data = new SplineffData(spline);
    EXPECT_TRUE(data->isEqualTo(make<SplineffData>(spline).get()));
    EXPECT_EQ(data->readable().points.count(0.5f), 2u);
    // A default spline has the linear basis, unlike the Bezier one chosen above, so the basis must
    // be given when another is wanted.
    EXPECT_EQ(make<SplineffData>()->readable().basis, CubicBasisf::linear());
}
