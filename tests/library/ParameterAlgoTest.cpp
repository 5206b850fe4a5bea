// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "TovlinArnold/ParameterAlgo.h"

#include "Fixtures.h"

#include "Tovlin/CompoundData.h"
#include "Tovlin/SimpleTypedData.h"
#include "Tovlin/VectorTypedData.h"

#include <ai.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace TovlinArnold;
using namespace Tovlin;
using TovlinArnoldTest::ExpectedMessage;
using TovlinArnoldTest::RendererErrorRecorder;
using TovlinArnoldTest::thrownMessage;

namespace
{

using ArrayPtr = std::unique_ptr<AtArray, decltype(&AiArrayDestroy)>;

// For arrays the caller still owns, such as those returned by dataToArray(). An array fetched from
// a node belongs to that node and must not be wrapped here, or it would be destroyed twice. Null
// is fine, as unique_ptr does not call its deleter for it.
ArrayPtr owned(AtArray *array)
{
    return ArrayPtr(array, &AiArrayDestroy);
}

/// Checks the type, element count and key count of `array`, and that key k holds the storage of keys[k].
void expectArrayHolds(const AtArray *array, uint8_t type, const std::vector<const Data *> &keys)
{
    // The ASSERT checks leave only this helper, not the calling test, so a test goes on with its
    // next statement after a failure here.
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(AiArrayGetType(array), type);
    ASSERT_EQ(AiArrayGetNumKeys(array), keys.size());
    // Takes the element count from the first key, so `keys` must hold at least one entry.
    const size_t count = Tovlin::size(keys.front());
    ASSERT_EQ(AiArrayGetNumElements(array), count);
    for (size_t key = 0; key < keys.size(); ++key)
    {
        // Skips the comparison for empty data, which need not have any storage to point at.
        if (count)
        {
            // Compares raw bytes, so data passes only if it was stored without any conversion: ten
            // vectors of three floats, for example, are 10 * 12 = 120 bytes.
            EXPECT_EQ(std::memcmp(AiArrayGetKey(array, static_cast<uint8_t>(key)), Tovlin::address(keys[key]),
                                  count * AiParamGetTypeSize(type)),
                      0)
                << "key " << key;
        }
    }
}

// Point i is (i + offset, offset, -offset), so makePoints(2, 1) gives (1, 1, -1) and (2, 1, -1).
// Different offsets make samples of the same length that can be told apart, so swapped motion keys
// would show.
V3fVectorDataPtr makePoints(size_t count, float offset)
{
    V3fVectorDataPtr points = new V3fVectorData;
    for (size_t i = 0; i < count; ++i)
    {
        points->writable().emplace_back(static_cast<float>(i) + offset, offset, -offset);
    }
    return points;
}

Imath::M44d makeMatrix()
{
    Imath::M44d matrix;
    for (int row = 0; row < 4; ++row)
    {
        for (int column = 0; column < 4; ++column)
        {
            matrix[row][column] = 0.1 * (row * 4 + column) + 0.01;
        }
    }
    return matrix;
}

// Narrows the expected entries to float and compares exactly, with no tolerance. A double matrix
// must therefore have been converted by plain rounding to the nearest float.
bool sameMatrix(const AtMatrix &a, const Imath::M44d &b)
{
    for (int row = 0; row < 4; ++row)
    {
        for (int column = 0; column < 4; ++column)
        {
            if (a[row][column] != static_cast<float>(b[row][column]))
            {
                return false;
            }
        }
    }
    return true;
}

// Declared early because the fixture's checkSetRows() names the type; its definition comes with
// the tests that fill in rows.
struct SetRow;

class ParameterAlgoTest : public TovlinArnoldTest::UniverseTest
{
protected:
    // The base fixture is set up first and the plugins are loaded after it. This has to happen
    // before a test makes its nodes, as test_all_types is not one of the renderer's own node
    // types.
    void SetUp() override
    {
        UniverseTest::SetUp();
        AiLoadPlugins(AI_TEST_PLUGIN_DIR);
    }

    // Uses EXPECT because the ASSERT macros cannot appear in a function that returns a value. On
    // failure the test is marked as failed and still receives the null pointer.
    static AtNode *makeNode(const char *type, const char *name = "node")
    {
        AtNode *node = AiNode(nullptr, AtString(type), AtString(name));
        EXPECT_NE(node, nullptr) << type;
        return node;
    }

    /// Sets each row's value on a new node of its type, then checks the warnings and runs the row's check.
    void checkSetRows(const std::vector<SetRow> &rows) const;
};

// Type mapping

// One value of every data type the bridge maps, each labelled by its type name.
std::vector<DataPtr> mappedValues()
{
    // Each type should appear once, since the test below builds a parameter name from the type
    // name; a repeat would write to the parameter already declared instead of declaring one. The
    // V2f and V3f vector types are present in both their plain and Base forms, which are separate
    // data types with the same mapping.
    return {
        new BoolData(true),
        new IntData(-1),
        new UIntData(1u),
        new FloatData(0.5f),
        new DoubleData(0.5),
        new StringData("s"),
        new V2fData(Imath::V2f(1, 2)),
        new V2iData(Imath::V2i(1, 2)),
        new V3fData(Imath::V3f(1, 2, 3)),
        new V3iData(Imath::V3i(1, 2, 3)),
        new Color3fData(Imath::Color3f(1, 2, 3)),
        new Color4fData(Imath::Color4f(1, 2, 3, 4)),
        new M44fData(Imath::M44f()),
        new M44dData(makeMatrix()),
        new BoolVectorData({true}),
        new IntVectorData({1}),
        new UIntVectorData({1u}),
        new FloatVectorData({1}),
        new StringVectorData({"s"}),
        new V2fVectorData({{1, 2}}),
        new V2fVectorDataBase({{1, 2}}),
        makePoints(3, 0.0f),
        new V3fVectorDataBase({{1, 2, 3}}),
        new Color3fVectorData({{1, 2, 3}}),
        new Color4fVectorData({{1, 2, 3, 4}}),
        new M44fVectorData({Imath::M44f()}),
    };
}

// Covers types with no mapping, among them some whose single form does have one: DoubleData and
// V2iData are mapped, but vectors of doubles or of integer vectors are not.
TEST(ParameterAlgoTypeTest, UnsupportedTypesLeaveArrayAsItWas)
{
    for (const TypeId dataType : {DoubleVectorDataTypeId, V2iVectorDataTypeId, V3iVectorDataTypeId,
                                  M44dVectorDataTypeId, CompoundDataTypeId, SplineffDataTypeId, ObjectTypeId,
                                  MeshPrimitiveTypeId, static_cast<TypeId>(99999)})
    {
        SCOPED_TRACE(dataType);
        // Starts from both values, as starting from false alone could not tell an untouched flag
        // from one that was set to false.
        for (const bool initial : {false, true})
        {
            bool array = initial;
            EXPECT_EQ(ParameterAlgo::parameterType(dataType, array), AI_TYPE_NONE);
            EXPECT_EQ(array, initial);
        }
        // The form that returns a struct has no earlier flag to keep, so it reports false.
        EXPECT_EQ(ParameterAlgo::parameterType(dataType).type, AI_TYPE_NONE);
        EXPECT_FALSE(ParameterAlgo::parameterType(dataType).array);
    }
}

// The type each form gives is the one the renderer declares for a user parameter set from that data, read
// back.
TEST_F(ParameterAlgoTest, TypesAreThoseOfTheDeclaredUserParameters)
{
    // One node collects all the parameters, each named after its data type, for example
    // "userFloatData". Every call to setParameter therefore declares a new one.
    AtNode *node = makeNode("standard_surface");
    for (const DataPtr &value : mappedValues())
    {
        SCOPED_TRACE(value->typeName());
        const std::string name = std::string("user") + value->typeName();
        ParameterAlgo::setParameter(node, name.c_str(), value.get());
        const AtUserParamEntry *parameter = AiNodeLookUpUserParameter(node, AtString(name.c_str()));
        ASSERT_NE(parameter, nullptr);
        const bool declaredArray = AiUserParamGetType(parameter) == AI_TYPE_ARRAY;
        // For an array the renderer reports AI_TYPE_ARRAY as the type and keeps the element type
        // separately. FloatVectorData thus gives FLOAT with the array flag set, which is how
        // parameterType() describes it.
        const int declaredType =
            declaredArray ? AiUserParamGetArrayType(parameter) : AiUserParamGetType(parameter);

        // The three forms of parameterType() must agree: the one returning a struct, the one
        // taking a type id and a flag, and the one taking the data itself.
        const ParameterAlgo::ParameterType type = ParameterAlgo::parameterType(value->typeId());
        EXPECT_EQ(type.type, declaredType);
        EXPECT_EQ(type.array, declaredArray);
        // For mapped types the flag must be written whatever it held before, to true for arrays
        // and to false for single values. This is the opposite of the rule for unsupported types.
        for (const bool initial : {false, true})
        {
            bool array = initial;
            EXPECT_EQ(ParameterAlgo::parameterType(value->typeId(), array), declaredType);
            EXPECT_EQ(array, declaredArray);
            array = initial;
            EXPECT_EQ(ParameterAlgo::parameterType(value.get(), array), declaredType);
            EXPECT_EQ(array, declaredArray);
        }
    }
    EXPECT_TRUE(messages().empty());
}

// Checks the form that takes data on both outcomes: points set the flag and give VECTOR, while
// compound data gives NONE and leaves the flag as it was.
TEST(ParameterAlgoTypeTest, MapsTheTypeOfData)
{
    bool array = false;
    const V3fVectorDataPtr points = makePoints(2, 0.0f);
    EXPECT_EQ(ParameterAlgo::parameterType(points.get(), array), AI_TYPE_VECTOR);
    EXPECT_TRUE(array);

    array = false;
    const CompoundDataPtr compound = new CompoundData;
    EXPECT_EQ(ParameterAlgo::parameterType(compound.get(), array), AI_TYPE_NONE);
    EXPECT_FALSE(array);
}

// Arrays from one value

struct BlockArrayRow
{
    const char *label;
    DataPtr data;
    // The element type asked for. AI_TYPE_NONE leaves the choice to the type mapping, which the
    // row labels call the table.
    int aiType;
    uint8_t expectedType;
};

// Each row must give one key whose bytes equal those of the data. Beyond plain vectors, this
// covers two wider cases: a single value becomes an array of one element when its type is
// requested, and data may stand for another element type with the same storage, as with int and
// unsigned or vector and colour.
TEST(ParameterAlgoArrayTest, CopiesContiguousDataInOneKey)
{
    const BlockArrayRow rows[] = {
        {"float, from the table", new FloatVectorData({1.5f, 2.5f, -3.0f}), AI_TYPE_NONE, AI_TYPE_FLOAT},
        {"int, from the table", new IntVectorData({-1, 2}), AI_TYPE_NONE, AI_TYPE_INT},
        {"unsigned, from the table", new UIntVectorData({1u, 4000000000u}), AI_TYPE_NONE, AI_TYPE_UINT},
        {"2D vector, from the table", new V2fVectorData({{1, 2}, {3, 4}}), AI_TYPE_NONE, AI_TYPE_VECTOR2},
        {"2D vector base, from the table", new V2fVectorDataBase({{5, 6}}), AI_TYPE_NONE, AI_TYPE_VECTOR2},
        {"vector, from the table", makePoints(4, 0.5f), AI_TYPE_NONE, AI_TYPE_VECTOR},
        {"vector base, from the table", new V3fVectorDataBase({{1, 2, 3}}), AI_TYPE_NONE, AI_TYPE_VECTOR},
        {"colour, from the table", new Color3fVectorData({{0.1f, 0.2f, 0.3f}}), AI_TYPE_NONE, AI_TYPE_RGB},
        {"colour with alpha, from the table", new Color4fVectorData({{0.1f, 0.2f, 0.3f, 0.4f}}), AI_TYPE_NONE,
         AI_TYPE_RGBA},
        {"matrix, from the table", new M44fVectorData({Imath::M44f(), Imath::M44f(makeMatrix())}),
         AI_TYPE_NONE, AI_TYPE_MATRIX},
        {"empty float", new FloatVectorData, AI_TYPE_NONE, AI_TYPE_FLOAT},
        {"vector, requested", makePoints(3, 1.0f), AI_TYPE_VECTOR, AI_TYPE_VECTOR},
        {"int data for unsigned elements", new IntVectorData({3, 4}), AI_TYPE_UINT, AI_TYPE_UINT},
        {"a single float, float requested", new FloatData(1.0f), AI_TYPE_FLOAT, AI_TYPE_FLOAT},
        {"a single matrix, matrix requested", new M44fData(Imath::M44f(makeMatrix())), AI_TYPE_MATRIX,
         AI_TYPE_MATRIX},
        {"a single int for unsigned elements", new IntData(3), AI_TYPE_UINT, AI_TYPE_UINT},
        {"unsigned ints for ints, stored alike", new UIntVectorData({1u, 7u}), AI_TYPE_INT, AI_TYPE_INT},
        {"vectors for colours, stored alike", makePoints(2, 0.0f), AI_TYPE_RGB, AI_TYPE_RGB},
        {"colours for vectors, stored alike", new Color3fVectorData({{1, 1, 1}}), AI_TYPE_VECTOR,
         AI_TYPE_VECTOR},
        {"a single colour for vectors", new Color3fData(Imath::Color3f(1, 2, 3)), AI_TYPE_VECTOR,
         AI_TYPE_VECTOR},
    };
    for (const BlockArrayRow &row : rows)
    {
        SCOPED_TRACE(row.label);
        // The array is never handed to a node, so the test has to destroy it itself.
        const ArrayPtr array = owned(ParameterAlgo::dataToArray(row.data.get(), row.aiType));
        expectArrayHolds(array.get(), row.expectedType, {row.data.get()});
    }
}

// Reads the elements through the renderer's typed getters instead of expectArrayHolds(), whose
// byte comparison suits only data that is laid out as the renderer stores it.
TEST(ParameterAlgoArrayTest, SetsBooleansAndStringsOneByOne)
{
    const BoolVectorDataPtr bools = new BoolVectorData({true, false, true});
    const ArrayPtr boolArray = owned(ParameterAlgo::dataToArray(bools.get(), AI_TYPE_NONE));
    ASSERT_NE(boolArray, nullptr);
    EXPECT_EQ(AiArrayGetType(boolArray.get()), AI_TYPE_BOOLEAN);
    ASSERT_EQ(AiArrayGetNumElements(boolArray.get()), 3u);
    EXPECT_TRUE(AiArrayGetBool(boolArray.get(), 0));
    EXPECT_FALSE(AiArrayGetBool(boolArray.get(), 1));
    EXPECT_TRUE(AiArrayGetBool(boolArray.get(), 2));

    const StringVectorDataPtr strings = new StringVectorData({"a", "", "bc"});
    const ArrayPtr stringArray = owned(ParameterAlgo::dataToArray(strings.get(), AI_TYPE_STRING));
    ASSERT_NE(stringArray, nullptr);
    EXPECT_EQ(AiArrayGetType(stringArray.get()), AI_TYPE_STRING);
    ASSERT_EQ(AiArrayGetNumElements(stringArray.get()), 3u);
    EXPECT_STREQ(AiArrayGetStr(stringArray.get(), 0).c_str(), "a");
    EXPECT_STREQ(AiArrayGetStr(stringArray.get(), 1).c_str(), "");
    EXPECT_STREQ(AiArrayGetStr(stringArray.get(), 2).c_str(), "bc");
}

// Empty data is still valid data: the result is an array of the right type with one key and no
// elements, and not the null that marks data which cannot be converted.
TEST(ParameterAlgoArrayTest, EmptyBooleansAndStringsGiveEmptyArrays)
{
    const DataPtr empties[] = {new BoolVectorData, new StringVectorData};
    for (const DataPtr &data : empties)
    {
        SCOPED_TRACE(data->typeName());
        const ArrayPtr array = owned(ParameterAlgo::dataToArray(data.get(), AI_TYPE_NONE));
        ASSERT_NE(array, nullptr);
        bool isArray = false;
        EXPECT_EQ(AiArrayGetType(array.get()), ParameterAlgo::parameterType(data.get(), isArray));
        EXPECT_EQ(AiArrayGetNumElements(array.get()), 0u);
        EXPECT_EQ(AiArrayGetNumKeys(array.get()), 1u);
    }
}

struct NullArrayRow
{
    const char *label;
    DataPtr data;
    int aiType;
};

// Lists where dataToArray() refuses instead of converting. A single float gives null without a
// requested type, although it becomes a one-element array when FLOAT is requested. Values that
// would need a conversion, such as double to float or int to float, are refused, and so is a
// single boolean even when BOOLEAN is requested.
TEST(ParameterAlgoArrayTest, GivesNullForDataThatDoesNotHoldTheElementType)
{
    const NullArrayRow rows[] = {
        {"a single float", new FloatData(1.0f), AI_TYPE_NONE},
        {"a single vector", new V3fData(Imath::V3f(1, 2, 3)), AI_TYPE_NONE},
        {"a single double, float requested", new DoubleData(1.0), AI_TYPE_FLOAT},
        {"a single integer vector, vector requested", new V3iData(Imath::V3i(1, 2, 3)), AI_TYPE_VECTOR},
        {"a single double matrix, matrix requested", new M44dData(makeMatrix()), AI_TYPE_MATRIX},
        {"a single boolean, boolean requested", new BoolData(true), AI_TYPE_BOOLEAN},
        {"a single float, vector requested", new FloatData(1.0f), AI_TYPE_VECTOR},
        {"data outside the table", new DoubleVectorData({1.0}), AI_TYPE_NONE},
        {"compound data", new CompoundData, AI_TYPE_NONE},
        {"strings for floats", new StringVectorData({"1.5"}), AI_TYPE_FLOAT},
        {"floats for vectors", new FloatVectorData({1, 2, 3}), AI_TYPE_VECTOR},
        {"floats for strings", new FloatVectorData({1}), AI_TYPE_STRING},
        {"booleans for ints", new BoolVectorData({true}), AI_TYPE_INT},
        {"ints for floats", new IntVectorData({1}), AI_TYPE_FLOAT},
        {"2D vectors for vectors", new V2fVectorData({{1, 2}}), AI_TYPE_VECTOR},
        {"floats for nodes", new FloatVectorData({1, 2}), AI_TYPE_NODE},
        {"ints for bytes", new IntVectorData({1}), AI_TYPE_BYTE},
        {"ints for enums", new IntVectorData({1}), AI_TYPE_ENUM},
    };
    for (const NullArrayRow &row : rows)
    {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(ParameterAlgo::dataToArray(row.data.get(), row.aiType), nullptr);
    }
}

// Null is refused in both forms, with and without a requested type. In the sample form one null
// entry is enough, whether it stands alone, before valid data or after it.
TEST(ParameterAlgoArrayTest, GivesNullForNullData)
{
    for (const int aiType : {AI_TYPE_NONE, AI_TYPE_FLOAT})
    {
        SCOPED_TRACE(aiType);
        EXPECT_EQ(ParameterAlgo::dataToArray(nullptr, aiType), nullptr);
        const FloatVectorDataPtr floats = new FloatVectorData({1, 2});
        // The vectors are written out in full because a braced list holding one pointer could also
        // select the form that takes a single value.
        for (const std::vector<const Data *> &samples :
             {std::vector<const Data *>{nullptr}, std::vector<const Data *>{floats.get(), nullptr},
              std::vector<const Data *>{nullptr, floats.get()}})
        {
            EXPECT_EQ(ParameterAlgo::dataToArray(samples, aiType), nullptr);
        }
    }
}

// Arrays from motion samples

TEST(ParameterAlgoArrayTest, MakesOneKeyPerSample)
{
    // The first points of the samples are (0, 0, 0), (1, 1, -1) and (2, 2, -2), so keys stored in
    // the wrong order would fail the comparison.
    const V3fVectorDataPtr points[] = {makePoints(10, 0.0f), makePoints(10, 1.0f), makePoints(10, 2.0f)};
    const ArrayPtr array =
        owned(ParameterAlgo::dataToArray({points[0].get(), points[1].get(), points[2].get()}, AI_TYPE_NONE));
    expectArrayHolds(array.get(), AI_TYPE_VECTOR, {points[0].get(), points[1].get(), points[2].get()});

    // The same check with the element type requested instead of taken from the data.
    const FloatVectorDataPtr radii[] = {new FloatVectorData({1, 2}), new FloatVectorData({3, 4})};
    const ArrayPtr radiusArray =
        owned(ParameterAlgo::dataToArray({radii[0].get(), radii[1].get()}, AI_TYPE_FLOAT));
    expectArrayHolds(radiusArray.get(), AI_TYPE_FLOAT, {radii[0].get(), radii[1].get()});
}

// All samples are one data object, which is allowed: the limit concerns the number of keys and not
// the number of distinct objects. At 255 every key is checked, and at 256 an exception gives the
// count.
TEST(ParameterAlgoArrayTest, TakesUpTo255Samples)
{
    const FloatVectorDataPtr sample = new FloatVectorData({1, 2, 3});
    const std::vector<const Data *> samples(255, sample.get());
    const ArrayPtr array = owned(ParameterAlgo::dataToArray(samples, AI_TYPE_NONE));
    expectArrayHolds(array.get(), AI_TYPE_FLOAT, samples);

    const std::vector<const Data *> tooMany(256, sample.get());
    EXPECT_EQ(thrownMessage([&] { ParameterAlgo::dataToArray(tooMany, AI_TYPE_NONE); }),
              "ParameterAlgo::dataToArray() : Too many motion samples (256): the renderer takes at most "
              "255 motion keys.");
}

// The partly filled array is destroyed before the exception leaves: the sanitizer build reports it otherwise.
TEST(ParameterAlgoArrayTest, RefusesInconsistentSamples)
{
    // Two sets of ten points and one of nine. The shorter one always comes last, so the earlier
    // samples are in order when its length is reached.
    const V3fVectorDataPtr ten[] = {makePoints(10, 0.0f), makePoints(10, 1.0f)};
    const V3fVectorDataPtr nine = makePoints(9, 2.0f);
    EXPECT_EQ(thrownMessage(
                  [&] {
                      ParameterAlgo::dataToArray({ten[0].get(), ten[1].get(), nine.get()}, AI_TYPE_NONE);
                  }),
              "ParameterAlgo::dataToArray() : Mismatched sample lengths.");

    const FloatVectorDataPtr floats = new FloatVectorData({1, 2, 3});
    // Two things differ here: the second sample has another type and the third another length. The
    // expected message is the one about types.
    EXPECT_EQ(thrownMessage(
                  [&] {
                      ParameterAlgo::dataToArray({ten[0].get(), floats.get(), nine.get()}, AI_TYPE_NONE);
                  }),
              "ParameterAlgo::dataToArray() : Mismatched sample types.");

    // Same element layout, different data types.
    const V3fVectorDataBasePtr base = new V3fVectorDataBase(ten[1]->readable());
    // The base object holds the very same points as ten[1], and a common element type is
    // requested, yet the samples are refused. Samples must agree in data type, and matching
    // storage is not enough.
    EXPECT_EQ(thrownMessage(
                  [&] {
                      ParameterAlgo::dataToArray({ten[0].get(), base.get()}, AI_TYPE_VECTOR);
                  }),
              "ParameterAlgo::dataToArray() : Mismatched sample types.");
}

// Motion samples are limited to vector data that can be taken as one block. Booleans and strings,
// which do make an array when given as one value, give null here even for a single sample, and so
// do single values and an empty set of samples.
TEST(ParameterAlgoArrayTest, GivesNullForSamplesWithoutABlockLayout)
{
    const BoolVectorDataPtr bools = new BoolVectorData({true});
    const StringVectorDataPtr strings = new StringVectorData({"a"});
    const FloatVectorDataPtr floats = new FloatVectorData({1, 2, 3});
    const FloatDataPtr single = new FloatData(1.0f);
    EXPECT_EQ(ParameterAlgo::dataToArray({bools.get(), bools.get()}, AI_TYPE_NONE), nullptr);
    // A braced list of one pointer would pick the single-value form.
    EXPECT_EQ(ParameterAlgo::dataToArray(std::vector<const Data *>{bools.get()}, AI_TYPE_BOOLEAN), nullptr);
    EXPECT_EQ(ParameterAlgo::dataToArray({strings.get(), strings.get()}, AI_TYPE_STRING), nullptr);
    EXPECT_EQ(ParameterAlgo::dataToArray(std::vector<const Data *>{floats.get()}, AI_TYPE_VECTOR), nullptr);
    EXPECT_EQ(ParameterAlgo::dataToArray({single.get(), single.get()}, AI_TYPE_NONE), nullptr);
    EXPECT_EQ(ParameterAlgo::dataToArray(std::vector<const Data *>(), AI_TYPE_NONE), nullptr);
}

// Setting parameters

struct SetRow
{
    // Doubles as the name of the node, which is why some expected warnings quote a row's label as
    // the node name.
    const char *label;
    const char *nodeType;
    const char *parameter;
    DataPtr value;
    // Runs after the warnings have been compared and states the value the parameter must hold,
    // which for a refused value is the one it had before.
    std::function<void(const AtNode *)> check;
    // Left empty by rows whose value is accepted; checkSetRows() then requires that no warning was
    // written.
    std::vector<std::string> warnings = {};
};

// Gives every row a node of its own, so a refused value is checked against the node type's default
// and not against what an earlier row wrote. A node that cannot be made ends the loop, and the
// remaining rows are not run.
void ParameterAlgoTest::checkSetRows(const std::vector<SetRow> &rows) const
{
    for (const SetRow &row : rows)
    {
        SCOPED_TRACE(row.label);
        AtNode *node = AiNode(nullptr, AtString(row.nodeType), AtString(row.label));
        ASSERT_NE(node, nullptr);
        // Marks where this row's messages begin, so that warnings of earlier rows are not counted
        // again.
        const size_t first = messages().size();
        ParameterAlgo::setParameter(node, row.parameter, row.value.get());
        std::vector<ExpectedMessage> warnings;
        for (const std::string &text : row.warnings)
        {
            warnings.push_back({Msg::Warning, "setParameter", text});
        }
        expectMessagesSince(first, warnings);
        row.check(node);
    }
}

// Builds the whole warning, so a change of wording in the bridge needs a change here too. For
// ("FloatData", "byte", "IntData") it reads: Unsupported value type "FloatData" for parameter
// "byte" (expected IntData).
std::string unsupportedValue(const char *valueType, const char *parameter, const char *expected)
{
    return std::string("Unsupported value type \"") + valueType + "\" for parameter \"" + parameter +
           "\" (expected " + expected + ").";
}

// Used where the parameter's type is the obstacle, so the text names no value type. The node
// argument is the node's name, or its type if it has none.
std::string unsupportedParameterType(const char *parameter, const char *node, const char *type)
{
    return std::string("Arnold parameter \"") + parameter + "\" on node \"" + node +
           "\" has unsupported type \"" + type + "\".";
}

// Has no full stop at the end, unlike the two helpers above; the texts are compared exactly, so
// that has to stay.
std::string noArrayFrom(const char *valueType, const char *parameter)
{
    return std::string("Unable to create array from data of type \"") + valueType + "\" for parameter \"" +
           parameter + "\"";
}

// Pairs accepted values with refused ones for each parameter type. Refused rows expect the default
// to survive, for example 7 for "byte", -3 for "int" and 5 for "uint" on test_all_types. Which
// type a warning calls expected depends on the parameter, even where a second type is accepted
// too: "float" also takes doubles, but its warning names FloatData.
TEST_F(ParameterAlgoTest, ConvertsSingleValuesToTheParameterType)
{
    // The two matrix checks below capture this by reference. That works because checkSetRows()
    // runs them before it returns.
    const Imath::M44d matrix = makeMatrix();
    // The numeric edge cases follow fixed rules. An int on a byte keeps its low 8 bits, so 300 =
    // 256 + 44 becomes 44, and -5 on an unsigned becomes 0 instead of wrapping to a huge number.
    // An enum takes an index or a name: index 2 gives "two", while 3, -1, an unknown name or a
    // name in the wrong case leaves the value alone and writes a warning.
    checkSetRows({
        {"int 300 on a byte keeps the low 8 bits", "test_all_types", "byte", new IntData(300),
         [](const AtNode *n) { EXPECT_EQ(AiNodeGetByte(n, "byte"), 44); }},
        {"int 300 on a built-in byte", "polymesh", "subdiv_iterations", new IntData(300),
         [](const AtNode *n) { EXPECT_EQ(AiNodeGetByte(n, "subdiv_iterations"), 44); }},
        {"float on a byte",
         "test_all_types",
         "byte",
         new FloatData(1.0f),
         [](const AtNode *n) { EXPECT_EQ(AiNodeGetByte(n, "byte"), 7); },
         {unsupportedValue("FloatData", "byte", "IntData")}},
        {"int on an int", "test_all_types", "int", new IntData(-42),
         [](const AtNode *n) { EXPECT_EQ(AiNodeGetInt(n, "int"), -42); }},
        {"unsigned on an int",
         "test_all_types",
         "int",
         new UIntData(1u),
         [](const AtNode *n) { EXPECT_EQ(AiNodeGetInt(n, "int"), -3); },
         {unsupportedValue("UIntData", "int", "IntData")}},
        {"int -5 on an unsigned becomes 0", "test_all_types", "uint", new IntData(-5),
         [](const AtNode *n) { EXPECT_EQ(AiNodeGetUInt(n, "uint"), 0u); }},
        {"int 9 on a built-in unsigned", "polymesh", "id", new IntData(9),
         [](const AtNode *n) { EXPECT_EQ(AiNodeGetUInt(n, "id"), 9u); }},
        {"unsigned on an unsigned", "test_all_types", "uint", new UIntData(4000000000u),
         [](const AtNode *n) { EXPECT_EQ(AiNodeGetUInt(n, "uint"), 4000000000u); }},
        {"float on an unsigned",
         "test_all_types",
         "uint",
         new FloatData(2.0f),
         [](const AtNode *n) { EXPECT_EQ(AiNodeGetUInt(n, "uint"), 5u); },
         {unsupportedValue("FloatData", "uint", "UIntData")}},
        {"bool on a bool", "test_all_types", "bool", new BoolData(false),
         [](const AtNode *n) { EXPECT_FALSE(AiNodeGetBool(n, "bool")); }},
        {"int on a bool",
         "test_all_types",
         "bool",
         new IntData(0),
         [](const AtNode *n) { EXPECT_TRUE(AiNodeGetBool(n, "bool")); },
         {unsupportedValue("IntData", "bool", "BoolData")}},
        {"double 0.1 on a float gives the nearest float", "standard_surface", "base", new DoubleData(0.1),
         [](const AtNode *n) { EXPECT_EQ(AiNodeGetFlt(n, "base"), 0.1f); }},
        {"float on a float", "test_all_types", "float", new FloatData(2.5f),
         [](const AtNode *n) { EXPECT_EQ(AiNodeGetFlt(n, "float"), 2.5f); }},
        {"int on a float",
         "test_all_types",
         "float",
         new IntData(2),
         [](const AtNode *n) { EXPECT_EQ(AiNodeGetFlt(n, "float"), 0.5f); },
         {unsupportedValue("IntData", "float", "FloatData")}},
        {"colour on a colour", "standard_surface", "base_color",
         new Color3fData(Imath::Color3f(0.1f, 0.2f, 0.3f)),
         [](const AtNode *n) { EXPECT_EQ(AiNodeGetRGB(n, "base_color"), AtRGB(0.1f, 0.2f, 0.3f)); }},
        {"float on a colour",
         "standard_surface",
         "base_color",
         new FloatData(0.5f),
         [](const AtNode *n) { EXPECT_EQ(AiNodeGetRGB(n, "base_color"), AtRGB(1, 1, 1)); },
         {unsupportedValue("FloatData", "base_color", "Color3fData")}},
        {"colour with alpha on a colour with alpha", "test_all_types", "rgba",
         new Color4fData(Imath::Color4f(0.5f, 0.6f, 0.7f, 0.8f)),
         [](const AtNode *n) { EXPECT_EQ(AiNodeGetRGBA(n, "rgba"), AtRGBA(0.5f, 0.6f, 0.7f, 0.8f)); }},
        {"colour on a colour with alpha",
         "test_all_types",
         "rgba",
         new Color3fData(Imath::Color3f(1, 1, 1)),
         [](const AtNode *n) { EXPECT_EQ(AiNodeGetRGBA(n, "rgba"), AtRGBA(0.1f, 0.2f, 0.3f, 0.4f)); },
         {unsupportedValue("Color3fData", "rgba", "Color4fData")}},
        {"int vector on a vector", "sphere", "center", new V3iData(Imath::V3i(1, 2, 3)),
         [](const AtNode *n) { EXPECT_EQ(AiNodeGetVec(n, "center"), AtVector(1.0f, 2.0f, 3.0f)); }},
        {"float vector on a vector", "test_all_types", "vector", new V3fData(Imath::V3f(0.5f, -1.5f, 2.5f)),
         [](const AtNode *n) { EXPECT_EQ(AiNodeGetVec(n, "vector"), AtVector(0.5f, -1.5f, 2.5f)); }},
        {"2D vector on a vector",
         "test_all_types",
         "vector",
         new V2fData(Imath::V2f(1, 1)),
         [](const AtNode *n) { EXPECT_EQ(AiNodeGetVec(n, "vector"), AtVector(1, 2, 3)); },
         {unsupportedValue("V2fData", "vector", "V3fData")}},
        {"int 2D vector on a 2D vector", "persp_camera", "screen_window_min", new V2iData(Imath::V2i(-2, 3)),
         [](const AtNode *n) { EXPECT_EQ(AiNodeGetVec2(n, "screen_window_min"), AtVector2(-2.0f, 3.0f)); }},
        {"float 2D vector on a 2D vector", "test_all_types", "vector2", new V2fData(Imath::V2f(0.25f, 0.75f)),
         [](const AtNode *n) { EXPECT_EQ(AiNodeGetVec2(n, "vector2"), AtVector2(0.25f, 0.75f)); }},
        {"vector on a 2D vector",
         "test_all_types",
         "vector2",
         new V3fData(Imath::V3f(1, 1, 1)),
         [](const AtNode *n) { EXPECT_EQ(AiNodeGetVec2(n, "vector2"), AtVector2(1, 2)); },
         {unsupportedValue("V3fData", "vector2", "V2fData")}},
        {"string on a string", "image", "filename", new StringData("texture.tx"),
         [](const AtNode *n) { EXPECT_STREQ(AiNodeGetStr(n, "filename").c_str(), "texture.tx"); }},
        {"int on a string",
         "test_all_types",
         "string",
         new IntData(1),
         [](const AtNode *n) { EXPECT_STREQ(AiNodeGetStr(n, "string").c_str(), "text"); },
         {unsupportedValue("IntData", "string", "StringData")}},
        {"double matrix on a matrix", "test_all_types", "matrix", new M44dData(matrix),
         [&](const AtNode *n) { EXPECT_TRUE(sameMatrix(AiNodeGetMatrix(n, "matrix"), matrix)); }},
        {"float matrix on a matrix", "test_all_types", "matrix", new M44fData(Imath::M44f(matrix)),
         [&](const AtNode *n) { EXPECT_TRUE(sameMatrix(AiNodeGetMatrix(n, "matrix"), matrix)); }},
        {"float on a matrix",
         "test_all_types",
         "matrix",
         new FloatData(1.0f),
         [](const AtNode *n) { EXPECT_EQ(AiNodeGetMatrix(n, "matrix"), AiM4Identity()); },
         {unsupportedValue("FloatData", "matrix", "M44fData")}},
        {"int on an enum sets the index", "test_all_types", "enum", new IntData(2),
         [](const AtNode *n) { EXPECT_STREQ(AiNodeGetStr(n, "enum").c_str(), "two"); }},
        {"string on an enum sets the name", "polymesh", "subdiv_type", new StringData("linear"),
         [](const AtNode *n) { EXPECT_EQ(AiNodeGetInt(n, "subdiv_type"), 2); }},
        // An enum value the parameter does not have is refused before the renderer sees it.
        {"index past the last value",
         "test_all_types",
         "enum",
         new IntData(3),
         [](const AtNode *n) { EXPECT_EQ(AiNodeGetInt(n, "enum"), 1); },
         {"Enum parameter \"enum\" on node \"index past the last value\" has no value 3."}},
        {"negative index",
         "test_all_types",
         "enum",
         new IntData(-1),
         [](const AtNode *n) { EXPECT_EQ(AiNodeGetInt(n, "enum"), 1); },
         {"Enum parameter \"enum\" on node \"negative index\" has no value -1."}},
        {"name the enum does not have",
         "polymesh",
         "subdiv_type",
         new StringData("bogus"),
         [](const AtNode *n) { EXPECT_STREQ(AiNodeGetStr(n, "subdiv_type").c_str(), "none"); },
         {"Enum parameter \"subdiv_type\" on node \"name the enum does not have\" has no value \"bogus\"."}},
        {"names are case-sensitive",
         "points",
         "mode",
         new StringData("Sphere"),
         [](const AtNode *n) { EXPECT_STREQ(AiNodeGetStr(n, "mode").c_str(), "disk"); },
         {"Enum parameter \"mode\" on node \"names are case-sensitive\" has no value \"Sphere\"."}},
        {"float on an enum",
         "test_all_types",
         "enum",
         new FloatData(0.0f),
         [](const AtNode *n) { EXPECT_EQ(AiNodeGetInt(n, "enum"), 1); },
         {unsupportedValue("FloatData", "enum", "StringData")}},
    });
}

// Here the parameter's own type decides, whatever the value: the ints, floats and strings used
// below are accepted by other parameters. Each attempt ends in one warning that names the
// renderer's type.
TEST_F(ParameterAlgoTest, WarnsForParameterTypesItDoesNotWrite)
{
    // For rows where the warning is the whole result and the parameter's value is not read back.
    const auto noCheck = [](const AtNode *) {};
    checkSetRows({
        {"pointer",
         "test_all_types",
         "pointer",
         new IntData(1),
         noCheck,
         {unsupportedParameterType("pointer", "pointer", "POINTER")}},
        {"node",
         "test_all_types",
         "node",
         new StringData("other"),
         [](const AtNode *n) { EXPECT_EQ(AiNodeGetPtr(n, "node"), nullptr); },
         {unsupportedParameterType("node", "node", "NODE")}},
        {"built-in node",
         "options",
         "camera",
         new StringData("camera"),
         noCheck,
         {unsupportedParameterType("camera", "built-in node", "NODE")}},
        {"closure",
         "test_all_types",
         "closure",
         new FloatData(1.0f),
         noCheck,
         {unsupportedParameterType("closure", "closure", "CLOSURE")}},
        {"unsigned short",
         "test_all_types",
         "ushort",
         new IntData(1),
         noCheck,
         {unsupportedParameterType("ushort", "unsigned short", "USHORT")}},
        {"half",
         "test_all_types",
         "half",
         new FloatData(1.0f),
         noCheck,
         {unsupportedParameterType("half", "half", "HALF")}},
    });
}

// The other rows quote a node's name in their warnings. With no name to quote, the node type takes
// its place, so the message still says which kind of node was meant.
TEST_F(ParameterAlgoTest, NamesAnUnnamedNodeByItsType)
{
    AtNode *node = AiNode(nullptr, AtString("test_all_types"));
    ASSERT_NE(node, nullptr);
    const StringDataPtr value = new StringData("other");
    ParameterAlgo::setParameter(node, "mesh", value.get());
    expectMessages(
        {{Msg::Warning, "setParameter", unsupportedParameterType("mesh", "test_all_types", "NODE")}});
}

// Array parameters follow the rules of dataToArray() with the parameter's element type as the
// requested type. Ints therefore fit "nsides" with its unsigned elements and points fit a colour
// array, while data that would need converting is refused and leaves the array empty.
TEST_F(ParameterAlgoTest, WritesArrayParameters)
{
    const FloatVectorDataPtr floats = new FloatVectorData({1.5f, -2.0f});
    const IntVectorDataPtr ints = new IntVectorData({4, 3});
    const V3fVectorDataPtr points = makePoints(3, 0.5f);
    const M44fVectorDataPtr matrices = new M44fVectorData({Imath::M44f(makeMatrix())});
    const M44fDataPtr matrix = new M44fData(Imath::M44f(makeMatrix()));
    // The check returned keeps a bare pointer to the data, so the smart pointers above must live
    // until checkSetRows() has finished.
    const auto holds = [](const char *name, uint8_t type, const Data *data)
    { return [=](const AtNode *n) { expectArrayHolds(AiNodeGetArray(n, AtString(name)), type, {data}); }; };
    // Used for refused values; these array parameters have no elements by default, so a count of 0
    // means that nothing was written.
    const auto isEmpty = [](const char *name) {
        return [=](const AtNode *n)
        { EXPECT_EQ(AiArrayGetNumElements(AiNodeGetArray(n, AtString(name))), 0u); };
    };
    checkSetRows({
        {"floats", "test_all_types", "float_array", floats,
         holds("float_array", AI_TYPE_FLOAT, floats.get())},
        {"ints for unsigned elements", "polymesh", "nsides", ints, holds("nsides", AI_TYPE_UINT, ints.get())},
        {"points", "polymesh", "vlist", points, holds("vlist", AI_TYPE_VECTOR, points.get())},
        {"matrices", "sphere", "matrix", matrices, holds("matrix", AI_TYPE_MATRIX, matrices.get())},
        {"one matrix", "sphere", "matrix", matrix, holds("matrix", AI_TYPE_MATRIX, matrix.get())},
        {"strings", "test_all_types", "string_array", new StringVectorData({"x", "y"}),
         [](const AtNode *n)
         {
             const AtArray *array = AiNodeGetArray(n, "string_array");
             // Stops this check before an element is read from an array that is too short.
             ASSERT_EQ(AiArrayGetNumElements(array), 2u);
             EXPECT_STREQ(AiArrayGetStr(array, 1).c_str(), "y");
         }},
        {"booleans", "test_all_types", "bool_array", new BoolVectorData({false, true}),
         [](const AtNode *n)
         {
             const AtArray *array = AiNodeGetArray(n, "bool_array");
             ASSERT_EQ(AiArrayGetNumElements(array), 2u);
             EXPECT_TRUE(AiArrayGetBool(array, 1));
         }},
        {"floats for vectors",
         "test_all_types",
         "vector_array",
         floats,
         isEmpty("vector_array"),
         {noArrayFrom("FloatVectorData", "vector_array")}},
        {"vectors for colours, stored alike", "test_all_types", "rgb_array", points,
         holds("rgb_array", AI_TYPE_RGB, points.get())},
        {"colours with alpha for colours",
         "test_all_types",
         "rgb_array",
         new Color4fVectorData({{1, 1, 1, 1}}),
         isEmpty("rgb_array"),
         {noArrayFrom("Color4fVectorData", "rgb_array")}},
        {"strings for nodes",
         "sphere",
         "shader",
         new StringVectorData({"surface"}),
         isEmpty("shader"),
         {noArrayFrom("StringVectorData", "shader")}},
        {"ints for bytes",
         "test_all_types",
         "byte_array",
         ints,
         isEmpty("byte_array"),
         {noArrayFrom("IntVectorData", "byte_array")}},
        {"a single value that needs converting",
         "test_all_types",
         "float_array",
         new DoubleData(1.0),
         isEmpty("float_array"),
         {noArrayFrom("DoubleData", "float_array")}},
    });
}

// The parameter is an array whose element type is NONE. Passed to dataToArray(), NONE means "take
// the type from the data", so points alone would give a VECTOR array. The test requires that no
// such array reaches the parameter and that the warning names the type NONE. A single value gives
// no array in the first place and gets the usual warning.
TEST_F(ParameterAlgoTest, ArrayWithoutElementTypeTakesNoValue)
{
    const auto staysEmpty = [](const AtNode *n)
    {
        const AtArray *array = AiNodeGetArray(n, "untyped_array");
        EXPECT_EQ(AiArrayGetType(array), AI_TYPE_NONE);
        EXPECT_EQ(AiArrayGetNumElements(array), 0u);
    };
    checkSetRows({
        {"vector data",
         "test_all_types",
         "untyped_array",
         makePoints(2, 0.0f),
         staysEmpty,
         {"Unable to create array of type NONE from data of type \"V3fVectorData\" for parameter "
          "\"untyped_array\""}},
        {"a single value",
         "test_all_types",
         "untyped_array",
         new FloatData(1.0f),
         staysEmpty,
         {noArrayFrom("FloatData", "untyped_array")}},
    });
}

struct DeclarationRow
{
    DataPtr value;
    uint8_t type;
    // AI_TYPE_NONE for single values, which is also what the renderer reports for a parameter that
    // is not an array.
    uint8_t arrayType;
};

// States the declared types outright, while TypesAreThoseOfTheDeclaredUserParameters only compares
// the bridge's mapping with its declarations and would not notice if both changed together.
// Several data types narrow on the way: doubles become FLOAT, integer vectors VECTOR or VECTOR2,
// and double matrices MATRIX.
TEST_F(ParameterAlgoTest, DeclaresUserParametersOnFirstUse)
{
    const DeclarationRow rows[] = {
        {new BoolData(true), AI_TYPE_BOOLEAN, AI_TYPE_NONE},
        {new IntData(-1), AI_TYPE_INT, AI_TYPE_NONE},
        {new UIntData(1u), AI_TYPE_UINT, AI_TYPE_NONE},
        {new FloatData(0.5f), AI_TYPE_FLOAT, AI_TYPE_NONE},
        {new DoubleData(0.5), AI_TYPE_FLOAT, AI_TYPE_NONE},
        {new StringData("s"), AI_TYPE_STRING, AI_TYPE_NONE},
        {new V2fData(Imath::V2f(1, 2)), AI_TYPE_VECTOR2, AI_TYPE_NONE},
        {new V2iData(Imath::V2i(1, 2)), AI_TYPE_VECTOR2, AI_TYPE_NONE},
        {new V3fData(Imath::V3f(1, 2, 3)), AI_TYPE_VECTOR, AI_TYPE_NONE},
        {new V3iData(Imath::V3i(1, 2, 3)), AI_TYPE_VECTOR, AI_TYPE_NONE},
        {new Color3fData(Imath::Color3f(1, 2, 3)), AI_TYPE_RGB, AI_TYPE_NONE},
        {new Color4fData(Imath::Color4f(1, 2, 3, 4)), AI_TYPE_RGBA, AI_TYPE_NONE},
        {new M44fData(Imath::M44f()), AI_TYPE_MATRIX, AI_TYPE_NONE},
        {new M44dData(makeMatrix()), AI_TYPE_MATRIX, AI_TYPE_NONE},
        {new BoolVectorData({true}), AI_TYPE_ARRAY, AI_TYPE_BOOLEAN},
        {new IntVectorData({1}), AI_TYPE_ARRAY, AI_TYPE_INT},
        {new UIntVectorData({1u}), AI_TYPE_ARRAY, AI_TYPE_UINT},
        {new FloatVectorData({1}), AI_TYPE_ARRAY, AI_TYPE_FLOAT},
        {new StringVectorData({"s"}), AI_TYPE_ARRAY, AI_TYPE_STRING},
        {new V2fVectorData({{1, 2}}), AI_TYPE_ARRAY, AI_TYPE_VECTOR2},
        {new V2fVectorDataBase({{1, 2}}), AI_TYPE_ARRAY, AI_TYPE_VECTOR2},
        {makePoints(3, 0.0f), AI_TYPE_ARRAY, AI_TYPE_VECTOR},
        {new V3fVectorDataBase({{1, 2, 3}}), AI_TYPE_ARRAY, AI_TYPE_VECTOR},
        {new Color3fVectorData({{1, 2, 3}}), AI_TYPE_ARRAY, AI_TYPE_RGB},
        {new Color4fVectorData({{1, 2, 3, 4}}), AI_TYPE_ARRAY, AI_TYPE_RGBA},
        {new M44fVectorData({Imath::M44f()}), AI_TYPE_ARRAY, AI_TYPE_MATRIX},
    };
    AtNode *node = makeNode("standard_surface");
    // Collects what the renderer itself reports, which is checked apart from the bridge's own
    // messages(). Both must stay empty.
    const RendererErrorRecorder errors;
    for (const DeclarationRow &row : rows)
    {
        SCOPED_TRACE(row.value->typeName());
        const std::string name = std::string("user") + row.value->typeName();
        ParameterAlgo::setParameter(node, name.c_str(), row.value.get());
        const AtUserParamEntry *parameter = AiNodeLookUpUserParameter(node, AtString(name.c_str()));
        ASSERT_NE(parameter, nullptr);
        // Every parameter is declared constant, so a vector of values becomes one array for the
        // whole node and not one value per element.
        EXPECT_EQ(AiUserParamGetCategory(parameter), AI_USERDEF_CONSTANT);
        EXPECT_EQ(AiUserParamGetType(parameter), row.type);
        EXPECT_EQ(AiUserParamGetArrayType(parameter), row.arrayType);
        if (row.type == AI_TYPE_ARRAY)
        {
            const AtArray *array = AiNodeGetArray(node, AtString(name.c_str()));
            // One element per data value, so an array that was declared but never filled fails
            // here.
            EXPECT_EQ(AiArrayGetNumElements(array), Tovlin::size(row.value.get()));
        }
    }
    // The renderer took every declaration and every value.
    EXPECT_EQ(errors.messages(), std::vector<std::string>());
    EXPECT_TRUE(messages().empty());

    // Writes again to parameters the loop has already declared, to check the converted values and
    // not just the types: the integers 4, 5, 6 arrive as floats, and the double matrix is rounded
    // to float.
    const V3iDataPtr integers = new V3iData(Imath::V3i(4, 5, 6));
    ParameterAlgo::setParameter(node, "userV3iData", integers.get());
    EXPECT_EQ(AiNodeGetVec(node, "userV3iData"), AtVector(4.0f, 5.0f, 6.0f));
    const M44dDataPtr matrix = new M44dData(makeMatrix());
    ParameterAlgo::setParameter(node, "userM44dData", matrix.get());
    EXPECT_TRUE(sameMatrix(AiNodeGetMatrix(node, "userM44dData"), makeMatrix()));
}

// A second value of the same type replaces the first without any renderer error, which shows that
// the parameter is not declared twice.
TEST_F(ParameterAlgoTest, WritesExistingUserParametersWithoutRedeclaring)
{
    AtNode *node = makeNode("standard_surface");
    const RendererErrorRecorder errors;
    const FloatDataPtr first = new FloatData(1.0f);
    const FloatDataPtr second = new FloatData(2.0f);
    ParameterAlgo::setParameter(node, "weight", first.get());
    ParameterAlgo::setParameter(node, "weight", second.get());
    EXPECT_EQ(AiNodeGetFlt(node, "weight"), 2.0f);
    EXPECT_EQ(errors.messages(), std::vector<std::string>());

    // A user parameter of another type keeps its declaration; the value goes with its own type, which the
    // renderer refuses.
    ASSERT_TRUE(AiNodeDeclare(node, "count", "constant INT"));
    // A known value, so that the check below can tell a refused write from one that stored
    // something.
    AiNodeSetInt(node, "count", 3);
    ParameterAlgo::setParameter(node, "count", second.get());
    EXPECT_EQ(AiUserParamGetType(AiNodeLookUpUserParameter(node, "count")), AI_TYPE_INT);
    EXPECT_EQ(AiNodeGetInt(node, "count"), 3);
    // Exactly one error in the whole test: it comes from the float sent to the INT parameter. The
    // bridge adds no warning of its own, as the next line checks.
    EXPECT_EQ(errors.messages().size(), 1u);
    EXPECT_TRUE(messages().empty());
}

// Data without a mapping is stopped before either step: a new name is not declared, and a
// parameter that already exists keeps its value of 3.
TEST_F(ParameterAlgoTest, WarnsForDataOutsideTheMappingAndDeclaresNothing)
{
    AtNode *node = makeNode("standard_surface");
    ASSERT_TRUE(AiNodeDeclare(node, "existing", "constant FLOAT"));
    AiNodeSetFlt(node, "existing", 3.0f);
    const CompoundDataPtr compound = new CompoundData;
    const DoubleVectorDataPtr doubles = new DoubleVectorData({1.0});
    ParameterAlgo::setParameter(node, "fresh", compound.get());
    ParameterAlgo::setParameter(node, "existing", doubles.get());
    expectMessages({
        {Msg::Warning, "setParameter", "Unsupported data type \"CompoundData\" for name \"fresh\""},
        {Msg::Warning, "setParameter", "Unsupported data type \"DoubleVectorData\" for name \"existing\""},
    });
    EXPECT_EQ(AiNodeLookUpUserParameter(node, "fresh"), nullptr);
    EXPECT_EQ(AiNodeGetFlt(node, "existing"), 3.0f);
}

// A vector would be fine as a new user parameter, but "base" is a built-in float of this node
// type. The value is judged against the built-in parameter and refused, no user parameter of the
// same name appears, and the default 0.8 stays.
TEST_F(ParameterAlgoTest, BuiltInNameWinsOverUserParameter)
{
    AtNode *node = makeNode("standard_surface");
    const V3fDataPtr vector = new V3fData(Imath::V3f(1, 2, 3));
    ParameterAlgo::setParameter(node, "base", vector.get());
    expectMessages({{Msg::Warning, "setParameter", unsupportedValue("V3fData", "base", "FloatData")}});
    EXPECT_EQ(AiNodeLookUpUserParameter(node, "base"), nullptr);
    EXPECT_EQ(AiNodeGetFlt(node, "base"), 0.8f);
}

// The setters never throw: an array the renderer cannot allocate is a warning, and dataToArray gives null.
TEST_F(ParameterAlgoTest, ArraysTheRendererCannotAllocateAreReported)
{
    // The test depends on a failed allocation being reported to the caller, so it is skipped where
    // that does not hold.
    if (!TovlinArnoldTest::g_memoryLimitsWork)
    {
        GTEST_SKIP() << "a sanitizer's allocator does not report failed allocations to the caller";
    }
    // Sharing has to be off: an array that reads the host's storage needs no block of its own for
    // the values, and the memory limit would not be met.
    const TovlinArnoldTest::ArraySharingScope copying(false);
    // 4 << 20 is 4194304 floats, or 16 MiB. The boolean data has 16 times as many elements, which
    // takes 64 MiB at one byte each. Both are well above the limit of 8 << 20 bytes, which is 8
    // MiB.
    constexpr size_t big = 4 << 20;
    const FloatVectorDataPtr floats = TovlinArnoldTest::zeros<FloatVectorData>(big);
    const BoolVectorDataPtr bools = TovlinArnoldTest::zeros<BoolVectorData>(16 * big);
    AtNode *node = makeNode("standard_surface");
    for (const Data *data : std::vector<const Data *>{floats.get(), bools.get()})
    {
        SCOPED_TRACE(data->typeName());
        TovlinArnoldTest::expectUnderMemoryLimit(
            8 << 20,
            [&]
            {
                // Gathers all three outcomes in one string that is compared below: the single
                // form, the form with two samples, and the warning from setParameter().
                std::string text = ParameterAlgo::dataToArray(data, AI_TYPE_NONE) ? "array" : "null";
                text += ParameterAlgo::dataToArray({data, data}, AI_TYPE_NONE) ? ", array" : ", null";
                ParameterAlgo::setParameter(node, "big", data);
                // Reads the last message, so setParameter() must come after the two dataToArray()
                // calls, and its warning is the one quoted.
                return text + ", " + messages().back().context + " : " + messages().back().message;
            },
            std::string("null, null, setParameter : Unable to create array from data of type \"") +
                data->typeName() + "\" for parameter \"big\"");
    }
}

// Covers both ways of naming a parameter: by its entry, for a built-in one, and by name, for one
// that does not exist yet. Both warn, the built-in value stays at 0.5 and nothing is declared for
// the new name.
TEST_F(ParameterAlgoTest, WarnsForANullValueAndWritesNothing)
{
    AtNode *node = makeNode("test_all_types");
    const AtParamEntry *parameter = AiNodeEntryLookUpParameter(AiNodeGetNodeEntry(node), "float");
    ParameterAlgo::setParameter(node, parameter, nullptr);
    ParameterAlgo::setParameter(node, "fresh", nullptr);
    expectMessages({
        {Msg::Warning, "setParameter", "Null value for parameter \"float\""},
        {Msg::Warning, "setParameter", "Null value for parameter \"fresh\""},
    });
    EXPECT_EQ(AiNodeGetFlt(node, "float"), 0.5f);
    EXPECT_EQ(AiNodeLookUpUserParameter(node, "fresh"), nullptr);
}

// The warnings must come in the order of the names and not of insertion: "int" is added second but
// reported last. An entry that fails does not stop the rest, since "d_user" and "float" come after
// failing entries and are still set.
TEST_F(ParameterAlgoTest, SetsEveryEntryOfAMapInOrder)
{
    AtNode *node = makeNode("test_all_types");
    CompoundDataMap values;
    values["float"] = new FloatData(0.75f);
    values["int"] = new FloatData(1.0f);
    values["a_user"] = new IntData(7);
    values["b_unsupported"] = new CompoundData;
    values["c_null"] = nullptr;
    values["d_user"] = new StringVectorData({"x"});
    ParameterAlgo::setParameters(node, values);
    expectMessages({
        {Msg::Warning, "setParameter", "Unsupported data type \"CompoundData\" for name \"b_unsupported\""},
        {Msg::Warning, "setParameter", "Null value for parameter \"c_null\""},
        {Msg::Warning, "setParameter", unsupportedValue("FloatData", "int", "IntData")},
    });
    EXPECT_EQ(AiNodeGetInt(node, "a_user"), 7);
    EXPECT_EQ(AiArrayGetNumElements(AiNodeGetArray(node, "d_user")), 1u);
    EXPECT_EQ(AiNodeGetFlt(node, "float"), 0.75f);
    // Still the default, because the float meant for this int parameter was refused.
    EXPECT_EQ(AiNodeGetInt(node, "int"), -3);
}

// Reading parameters

struct RoundTripRow
{
    const char *parameter;
    DataPtr value;
};

// Writes each value to a built-in parameter and to a user parameter and expects equal data of the
// same type from both. Each parameter is then read again through its entry, so all the forms of
// getParameter() are covered.
TEST_F(ParameterAlgoTest, ReadsBackEveryReadableType)
{
    // "string_array" is listed twice on purpose: the empty array replaces the three strings of the
    // row before, and must be read back as empty data and not as null.
    const RoundTripRow rows[] = {
        {"int", new IntData(-7)},
        {"uint", new UIntData(4000000000u)},
        {"bool", new BoolData(false)},
        {"float", new FloatData(0.25f)},
        {"rgb", new Color3fData(Imath::Color3f(0.4f, 0.5f, 0.6f))},
        {"rgba", new Color4fData(Imath::Color4f(0.4f, 0.5f, 0.6f, 0.7f))},
        {"vector", new V3fData(Imath::V3f(-1, 0.5f, 8))},
        {"string", new StringData("hello")},
        {"int_array", new IntVectorData({-1, 0, 1})},
        {"uint_array", new UIntVectorData({0u, 4000000000u})},
        {"bool_array", new BoolVectorData({true, false, true})},
        {"float_array", new FloatVectorData({0.5f, 1.5f, 2.5f, 3.5f})},
        {"string_array", new StringVectorData({"a", "", "c"})},
        {"string_array", new StringVectorData},
    };
    AtNode *node = makeNode("test_all_types");
    for (const RoundTripRow &row : rows)
    {
        SCOPED_TRACE(std::string(row.parameter) + " from " + row.value->typeName());
        const std::string userName = std::string("user_") + row.parameter;
        for (const std::string &name : {std::string(row.parameter), userName})
        {
            SCOPED_TRACE(name);
            ParameterAlgo::setParameter(node, name.c_str(), row.value.get());
            const DataPtr result = ParameterAlgo::getParameter(node, name.c_str());
            ASSERT_NE(result, nullptr);
            EXPECT_TRUE(result->isEqualTo(row.value.get())) << result->typeName();
            // The returned pointer holds the only reference, so the caller may change or keep the
            // result without affecting anyone else.
            EXPECT_EQ(result->refCount(), 1u);
        }
        const DataPtr byEntry = ParameterAlgo::getParameter(
            node, AiNodeEntryLookUpParameter(AiNodeGetNodeEntry(node), row.parameter));
        const DataPtr byUserEntry =
            ParameterAlgo::getParameter(node, AiNodeLookUpUserParameter(node, AtString(userName.c_str())));
        ASSERT_NE(byEntry, nullptr);
        ASSERT_NE(byUserEntry, nullptr);
        EXPECT_TRUE(byEntry->isEqualTo(row.value.get()));
        EXPECT_TRUE(byUserEntry->isEqualTo(row.value.get()));
    }
    EXPECT_TRUE(messages().empty());
}

// Reads a parameter that was never set on the node; its default must come back just as a written
// value would.
TEST_F(ParameterAlgoTest, ReadsDefaults)
{
    AtNode *node = makeNode("test_all_types");
    const FloatVectorDataPtr expected = new FloatVectorData({1, 2, 3});
    const DataPtr floats = ParameterAlgo::getParameter(node, AtString("float_array_default"));
    ASSERT_NE(floats, nullptr);
    EXPECT_TRUE(floats->isEqualTo(expected.get()));
}

// Several of these types can be written but not read. Arrays of points and colours, 2D vectors,
// matrices, bytes and enums all give null, as does a name the node does not have, and none of it
// is reported.
TEST_F(ParameterAlgoTest, GivesNullForWhatItDoesNotRead)
{
    AtNode *node = makeNode("test_all_types");
    ParameterAlgo::setParameter(node, "vector_array", makePoints(2, 0.0f).get());
    ParameterAlgo::setParameter(node, "user_points", makePoints(2, 0.0f).get());
    const Color3fVectorDataPtr colours = new Color3fVectorData({{1, 0, 0}});
    ParameterAlgo::setParameter(node, "rgb_array", colours.get());
    ASSERT_TRUE(AiNodeDeclare(node, "keyed", "constant ARRAY FLOAT"));
    const float twoKeys[] = {1, 2, 3, 4};
    // Two elements in each of two keys, which uses all four floats. The element type is one that
    // is read back when there is a single key, so the number of keys is what makes the result
    // null.
    AiNodeSetArray(node, "keyed", AiArrayConvert(2, 2, AI_TYPE_FLOAT, twoKeys));
    // Makes sure the arrays above were accepted; a null for them below then comes from reading and
    // not from a failed write.
    ASSERT_TRUE(messages().empty());

    for (const char *name : {"byte", "vector2", "matrix", "enum", "pointer", "node", "closure", "half",
                             "vector_array", "user_points", "rgb_array", "matrix_array", "vector2_array",
                             "node_array", "untyped_array", "keyed", "missing"})
    {
        EXPECT_EQ(ParameterAlgo::getParameter(node, name), nullptr) << name;
    }
    // Repeats the byte and enum cases on parameters of a built-in node type.
    AtNode *mesh = makeNode("polymesh", "mesh");
    EXPECT_EQ(ParameterAlgo::getParameter(mesh, "subdiv_iterations"), nullptr);
    EXPECT_EQ(ParameterAlgo::getParameter(mesh, "subdiv_type"), nullptr);
    EXPECT_TRUE(messages().empty());
}

// Covers every way a name can end up: "a_weight" is replaced by the node's value, "b_offset"
// cannot be read and keeps the host's entry, "c_keyed" cannot be read and gets no entry, "d_label"
// is added, and "z_other" is unknown to the node and stays.
TEST_F(ParameterAlgoTest, ReadsUserParametersIntoAMap)
{
    AtNode *node = makeNode("test_all_types");
    const FloatDataPtr weight = new FloatData(1.5f);
    const StringDataPtr label = new StringData("label");
    // A 2D vector can be set as a user parameter but not read back, which makes this the entry
    // that fails while the map already has a value for it.
    const V2fDataPtr offset = new V2fData(Imath::V2f(1, 2));
    ParameterAlgo::setParameter(node, "a_weight", weight.get());
    ParameterAlgo::setParameter(node, "b_offset", offset.get());
    ASSERT_TRUE(AiNodeDeclare(node, "c_keyed", "constant ARRAY FLOAT"));
    const float twoKeys[] = {1, 2};
    AiNodeSetArray(node, "c_keyed", AiArrayConvert(1, 2, AI_TYPE_FLOAT, twoKeys));
    ParameterAlgo::setParameter(node, "d_label", label.get());

    const IntDataPtr replaced = new IntData(1);
    const IntDataPtr kept = new IntData(2);
    const IntDataPtr other = new IntData(3);
    CompoundDataMap values;
    values["a_weight"] = replaced;
    values["b_offset"] = kept;
    values["z_other"] = other;
    ParameterAlgo::getParameters(node, values);

    expectMessages({
        {Msg::Warning, "getParameters", "Unable to convert user parameter \"b_offset\""},
        {Msg::Warning, "getParameters", "Unable to convert user parameter \"c_keyed\""},
    });
    // Four entries: three from the start plus "d_label". This has to come before the lookups
    // below, because operator[] would add a name that is missing and change the count.
    ASSERT_EQ(values.size(), 4u);
    EXPECT_TRUE(values["a_weight"]->isEqualTo(weight.get()));
    // Compares pointers and not values: the host's own object must still be in the map.
    EXPECT_EQ(values["b_offset"], kept);
    EXPECT_TRUE(values["d_label"]->isEqualTo(label.get()));
    EXPECT_EQ(values["z_other"], other);
}

// The map's key is the name of a built-in parameter that does have a value on this node. The entry
// stays as it was, because getParameters() reads user parameters only.
TEST_F(ParameterAlgoTest, ReadingANodeWithoutUserParametersChangesNothing)
{
    AtNode *node = makeNode("test_all_types");
    const IntDataPtr value = new IntData(1);
    CompoundDataMap values;
    values["float"] = value;
    ParameterAlgo::getParameters(node, values);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values["float"], value);
    EXPECT_TRUE(messages().empty());
}

} // namespace

// Shared arrays
// =============

namespace
{

using TovlinArnoldTest::ArraySharingScope;
using TovlinArnoldTest::readsStorageOf;
using TovlinArnoldTest::wasShared;

struct SharingRow
{
    const char *label;
    // One entry per motion key; a row with a single entry uses the form of dataToArray() that
    // takes one value.
    std::vector<DataPtr> samples;
    int aiType;
    uint8_t expectedType;
};

// Makes new data on each call, so the rounds with sharing on and off do not work on the same
// objects.
std::vector<SharingRow> sharingRows()
{
    return {
        {"floats", {new FloatVectorData({1.5f, -2.0f})}, AI_TYPE_NONE, AI_TYPE_FLOAT},
        {"ints under UINT", {new IntVectorData({0, 7, 3})}, AI_TYPE_UINT, AI_TYPE_UINT},
        {"unsigned ints", {new UIntVectorData({9u})}, AI_TYPE_NONE, AI_TYPE_UINT},
        {"vectors as colours", {makePoints(3, 1.0f)}, AI_TYPE_RGB, AI_TYPE_RGB},
        {"2D vectors", {new V2fVectorData({{1, 2}, {3, 4}})}, AI_TYPE_NONE, AI_TYPE_VECTOR2},
        {"colours with alpha", {new Color4fVectorData({{1, 2, 3, 4}})}, AI_TYPE_NONE, AI_TYPE_RGBA},
        {"matrices", {new M44fVectorData({Imath::M44f(makeMatrix())})}, AI_TYPE_NONE, AI_TYPE_MATRIX},
        {"a single matrix", {new M44fData(Imath::M44f(makeMatrix()))}, AI_TYPE_MATRIX, AI_TYPE_MATRIX},
        {"three motion samples",
         {makePoints(4, 0.0f), makePoints(4, 1.0f), makePoints(4, 2.0f)},
         AI_TYPE_VECTOR,
         AI_TYPE_VECTOR},
    };
}

// Hands the array to the caller, who must destroy it. The pointers it collects are borrowed from
// the row, which must stay alive during the call.
AtArray *arrayOf(const SharingRow &row)
{
    if (row.samples.size() == 1)
    {
        return ParameterAlgo::dataToArray(row.samples.front().get(), row.aiType);
    }
    std::vector<const Data *> samples;
    for (const DataPtr &sample : row.samples)
    {
        samples.push_back(sample.get());
    }
    return ParameterAlgo::dataToArray(samples, row.aiType);
}

// With sharing on, every key reads its sample's own storage; with it off, a copy. Both hold the same values.
TEST(ParameterAlgoSharingTest, ArraysShareOrCopyTheStorageOfTheirData)
{
    // Both modes must pass the same check of types, counts and bytes; only the question of whose
    // storage is read may have a different answer.
    for (const bool share : {true, false})
    {
        const ArraySharingScope sharing(share);
        for (const SharingRow &row : sharingRows())
        {
            SCOPED_TRACE(std::string(row.label) + (share ? ", shared" : ", copied"));
            const ArrayPtr array = owned(arrayOf(row));
            std::vector<const Data *> keys;
            for (const DataPtr &sample : row.samples)
            {
                keys.push_back(sample.get());
            }
            expectArrayHolds(array.get(), row.expectedType, keys);
            // An 8-bit counter is enough, as no row has more than three samples.
            for (uint8_t key = 0; key < keys.size(); ++key)
            {
                // Equality with `share` tests both directions: a copy that still pointed at the
                // host's storage would fail too.
                EXPECT_EQ(readsStorageOf(array.get(), keys[key], key), share) << "key " << unsigned(key);
            }
        }
    }
}

// The array holds the storage, not only the data object: a host that drops its data or changes it through
// writable() leaves the array's values as they were.
TEST(ParameterAlgoSharingTest, AnArrayKeepsItsValuesWhateverTheHostDoesWithItsData)
{
    // Two ways for a host to disturb its data: `dropped` gives up its last reference after its
    // array is made, and `kept` is changed through writable().
    const ArraySharingScope sharing(true);
    FloatVectorDataPtr kept = new FloatVectorData({1, 2, 3});
    FloatVectorDataPtr dropped = new FloatVectorData({4, 5});
    const ArrayPtr keptArray = owned(ParameterAlgo::dataToArray(kept.get(), AI_TYPE_NONE));
    // Uses one data object for both keys, so the array's values are 4, 5, 4, 5.
    const ArrayPtr droppedArray =
        owned(ParameterAlgo::dataToArray({dropped.get(), dropped.get()}, AI_TYPE_NONE));
    dropped = nullptr;
    // The array still holds the old storage, so this write goes to a new copy. The host then sees
    // 10, 2, 3 while the array goes on reading 1, 2, 3.
    kept->writable()[0] = 10;

    EXPECT_EQ(kept->readable(), std::vector<float>({10, 2, 3}));
    EXPECT_EQ(TovlinArnoldTest::arrayFloats(keptArray.get()), std::vector<float>({1, 2, 3}));
    EXPECT_EQ(TovlinArnoldTest::arrayFloats(droppedArray.get()), std::vector<float>({4, 5, 4, 5}));
}

// Destroying the array releases its share of the storage, once: the host's next writable() finds it unshared.
TEST(ParameterAlgoSharingTest, DestroyingTheArrayReleasesTheStorage)
{
    const ArraySharingScope sharing(true);
    const V3fVectorDataPtr points = makePoints(2, 0.0f);
    // Three keys refer to the same storage. If one key's share were kept after the array is
    // destroyed, the next line would still find the storage shared.
    AiArrayDestroy(ParameterAlgo::dataToArray({points.get(), points.get(), points.get()}, AI_TYPE_VECTOR));
    EXPECT_FALSE(wasShared(points.get()));

    const ArrayPtr array = owned(ParameterAlgo::dataToArray(points.get(), AI_TYPE_NONE));
    // The counterpart to the check above: while an array is alive the storage does count as
    // shared, so the earlier false means that it was released.
    EXPECT_TRUE(wasShared(points.get()));
}

struct WriteRow
{
    const char *label;
    // Every writer must leave 0.25, 9, 0.75 behind, as one common check follows them all.
    std::function<void(AtArray *)> write;
};

// A shared array held by a node reads the same through every getter and the bridge's reader; each way of
// writing to it gives it storage of its own (releasing the host's), and the host's values stay as they were.
TEST_F(ParameterAlgoTest, SharedArraysReadLikeOthersAndCopyOnWrite)
{
    // Each round goes through the same steps: set a shared array, read it in several ways, write
    // to it, then check that the array has moved to its own storage and the host's data is
    // unchanged.
    const ArraySharingScope sharing(true);
    const std::vector<float> values = {0.25f, 0.5f, 0.75f};
    const std::vector<WriteRow> writes = {
        {"element setter", [](AtArray *array) { AiArraySetFlt(array, 1, 9.0f); }},
        {"map", [](AtArray *array) { static_cast<float *>(AiArrayMap(array))[1] = 9.0f; }},
        {"key setter",
         [](AtArray *array)
         {
             // This setter replaces a whole key, so the unchanged values are repeated around the
             // new one.
             const float key[] = {0.25f, 9.0f, 0.75f};
             AiArraySetKey(array, 0, key);
         }},
    };
    AtNode *node = makeNode("standard_surface");
    for (const WriteRow &row : writes)
    {
        SCOPED_TRACE(row.label);
        // New data for every round, because the write in the round before has already separated
        // that array from its host data.
        const FloatVectorDataPtr data = new FloatVectorData(values);
        ParameterAlgo::setParameter(node, "weights", data.get());
        AtArray *array = AiNodeGetArray(node, AtString("weights"));
        // Without sharing at this point, the checks after the write would pass without showing
        // that anything had been copied.
        ASSERT_TRUE(readsStorageOf(array, data.get()));

        EXPECT_EQ(TovlinArnoldTest::arrayFloats(array), values);
        EXPECT_EQ(TovlinArnoldTest::keyValues<float>(array), values);
        EXPECT_EQ(std::memcmp(AiArrayGetKey(array, 0), values.data(), sizeof(float) * values.size()), 0);
        // Reading must come before row.write(), as these checks concern the array while it still
        // uses the host's storage.
        EXPECT_EQ(TovlinArnoldTest::dataValues<float>(ParameterAlgo::getParameter(node, "weights")), values);

        row.write(array);
        EXPECT_EQ(TovlinArnoldTest::arrayFloats(array), std::vector<float>({0.25f, 9.0f, 0.75f}));
        EXPECT_FALSE(readsStorageOf(array, data.get()));
        EXPECT_EQ(data->readable(), values);
        // After the write the array no longer holds on to the host's storage, so the host's next
        // writable() needs no copy.
        EXPECT_FALSE(wasShared(data.get()));
    }
}

struct GetterRow
{
    const char *label;
    DataPtr data;
    // Compares the elements with the data in the same row; the check captures that data by
    // reference, so it must run while the test's local variables exist.
    std::function<void(const AtArray *)> expectElementsOf;
};

// Every element getter reads a shared array's elements as the host's data holds them.
TEST(ParameterAlgoSharingTest, EveryElementGetterReadsTheHostsValues)
{
    const ArraySharingScope sharing(true);
    const V3fVectorDataPtr vectors = makePoints(2, 1.0f);
    const Color4fVectorDataPtr colours = new Color4fVectorData({{1, 2, 3, 4}, {5, 6, 7, 8}});
    const V2fVectorDataPtr uvs = new V2fVectorData({{1, 2}, {3, 4}});
    const IntVectorDataPtr ints = new IntVectorData({3, 0, 8});
    const M44fVectorDataPtr matrices = new M44fVectorData({Imath::M44f(makeMatrix()), Imath::M44f()});
    // One row per element type, each read with the getter for that type. With 2 or 3 elements, the
    // step from one element to the next is tested as well as the first element.
    const std::vector<GetterRow> rows = {
        {"VECTOR", vectors,
         [&](const AtArray *a)
         {
             for (uint32_t i = 0; i < 2; ++i)
             {
                 const AtVector v = AiArrayGetVec(a, i);
                 EXPECT_EQ(Imath::V3f(v.x, v.y, v.z), vectors->readable()[i]);
             }
         }},
        {"RGBA", colours,
         [&](const AtArray *a)
         {
             for (uint32_t i = 0; i < 2; ++i)
             {
                 const AtRGBA c = AiArrayGetRGBA(a, i);
                 EXPECT_EQ(Imath::Color4f(c.r, c.g, c.b, c.a), colours->readable()[i]);
             }
         }},
        {"VECTOR2", uvs,
         [&](const AtArray *a)
         {
             for (uint32_t i = 0; i < 2; ++i)
             {
                 EXPECT_EQ(AiArrayGetVec2(a, i).x, uvs->readable()[i].x);
                 EXPECT_EQ(AiArrayGetVec2(a, i).y, uvs->readable()[i].y);
             }
         }},
        {"INT", ints,
         [&](const AtArray *a)
         {
             for (uint32_t i = 0; i < 3; ++i)
             {
                 EXPECT_EQ(AiArrayGetInt(a, i), ints->readable()[i]);
                 // An INT array is also read through the unsigned getter; none of the values is
                 // negative, so both getters must agree.
                 EXPECT_EQ(AiArrayGetUInt(a, i), unsigned(ints->readable()[i]));
             }
         }},
        {"MATRIX", matrices,
         [&](const AtArray *a)
         {
             for (uint32_t i = 0; i < 2; ++i)
             {
                 const AtMatrix m = AiArrayGetMtx(a, i);
                 // Compares all 16 floats at once, byte for byte.
                 EXPECT_EQ(std::memcmp(&m, &matrices->readable()[i], sizeof(m)), 0);
             }
         }},
    };
    for (const GetterRow &row : rows)
    {
        SCOPED_TRACE(row.label);
        const ArrayPtr array = owned(ParameterAlgo::dataToArray(row.data.get(), AI_TYPE_NONE));
        // Ensures that the getters are reading the host's storage; with a copy the values would
        // match as well and the test would show nothing.
        ASSERT_TRUE(readsStorageOf(array.get(), row.data.get()));
        row.expectElementsOf(array.get());
    }
}

// The switch starts as the environment variable says; the suite runs once with it "0".
TEST(ParameterAlgoSharingTest, SharingFollowsTheEnvironmentUntilSet)
{
    // Must see the switch as it was at startup, so it relies on each ArraySharingScope of an
    // earlier test having restored the value it found.
    const char *environment = std::getenv("TOVLINARNOLD_SHARE_ARRAYS");
    // Only the exact text "0" turns sharing off; with the variable unset or holding anything else,
    // sharing is on.
    EXPECT_EQ(ParameterAlgo::arraySharing(), !(environment && std::string(environment) == "0"));
    {
        // Both settings are tried, so at least one of the two scopes changes the value the
        // environment gave.
        const ArraySharingScope sharing(false);
        EXPECT_FALSE(ParameterAlgo::arraySharing());
    }
    {
        const ArraySharingScope sharing(true);
        EXPECT_TRUE(ParameterAlgo::arraySharing());
    }
}

} // namespace
