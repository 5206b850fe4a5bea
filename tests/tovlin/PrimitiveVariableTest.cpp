// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "TovlinScene/PrimitiveVariable.h"

#include "Builders.h"

#include <gtest/gtest.h>

using namespace Tovlin;
using namespace TovlinScene;
using namespace TovlinTest;

TEST(PrimitiveVariableTest, ExpandedDataAppliesIndices)
{
    // Indices {2, 0, 1, 1} pick 30, 10, 20, 20 from the three values, so the result has one
    // element per index, here more than the data has.
    const PrimitiveVariable variable(PrimitiveVariable::FaceVarying, floats({10, 20, 30}),
                                     ints({2, 0, 1, 1}));
    const DataPtr expanded = variable.expandedData();
    ASSERT_EQ(expanded->typeId(), FloatVectorDataTypeId);
    EXPECT_EQ(runTimeCast<FloatVectorData>(expanded)->readable(), std::vector<float>({30, 10, 20, 20}));
    // Expansion builds new data; the variable's own values must stay in their order because its
    // indices still refer to them.
    EXPECT_EQ(runTimeCast<FloatVectorData>(variable.data)->readable(), std::vector<float>({10, 20, 30}));

    // The interpretation is set explicitly so that the checks below can tell whether expansion
    // carries it over along with the values.
    const V2fVectorDataPtr uvs =
        make<V2fVectorData>(std::vector<Imath::V2f>{{0, 0}, {1, 1}}, GeometricData::UV);
    const DataPtr expandedUvs =
        PrimitiveVariable(PrimitiveVariable::Vertex, uvs, ints({1, 1, 0})).expandedData();
    const V2fVectorData *typedUvs = runTimeCast<V2fVectorData>(expandedUvs);
    // A failed cast gives null, which the following lines would dereference.
    ASSERT_TRUE(typedUvs);
    EXPECT_EQ(typedUvs->getInterpretation(), GeometricData::UV);
    EXPECT_EQ(typedUvs->readable(), std::vector<Imath::V2f>({{1, 1}, {1, 1}, {0, 0}}));

    const PrimitiveVariable plain(PrimitiveVariable::Vertex, uvs);
    // The same object comes back when there are no indices, so a caller that writes to the result
    // would change the variable's data too.
    EXPECT_EQ(plain.expandedData(), uvs);
}

TEST(PrimitiveVariableTest, ExpandedDataErrors)
{
    // The position in the messages counts within the indices, not the data: in {0, 3} the bad
    // index 3 stands at position 1, and 3 values allow only 0 to 2. Indices on a single value are
    // refused even when the index is 0, and null data is reported as "no data" instead of being
    // dereferenced.
    const struct
    {
        const char *label;
        PrimitiveVariable variable;
        std::string expected;
    } table[] = {
        {"index past the end", PrimitiveVariable(PrimitiveVariable::Vertex, floats({1, 2, 3}), ints({0, 3})),
         "PrimitiveVariable : index 3 at position 1 is outside the 3 values of the data."},
        {"negative index", PrimitiveVariable(PrimitiveVariable::Vertex, floats({1}), ints({-1})),
         "PrimitiveVariable : index -1 at position 0 is outside the 1 values of the data."},
        {"single value", PrimitiveVariable(PrimitiveVariable::Constant, make<FloatData>(1.0f), ints({0})),
         "PrimitiveVariable::expandedData() : indices can only be applied to vector data, not to FloatData."},
        {"no data", PrimitiveVariable(PrimitiveVariable::Vertex, nullptr, ints({0})),
         "PrimitiveVariable::expandedData() : indices can only be applied to vector data, not to no data."},
    };
    for (const auto &r : table)
    {
        SCOPED_TRACE(r.label);
        EXPECT_EQ(exceptionText([&] { r.variable.expandedData(); }), r.expected);
    }
}

TEST(PrimitiveVariableTest, IndexedViewData)
{
    const PrimitiveVariable floatVariable(PrimitiveVariable::Vertex, floats({1, 2}));
    const PrimitiveVariable noData(PrimitiveVariable::Vertex, nullptr);
    // The message names the geometric type for V2f and V3f, although the plain base type is
    // accepted as well, as the loop below shows.
    EXPECT_EQ(exceptionText([&] { PrimitiveVariable::IndexedView<Imath::V2f>::data(floatVariable); }),
              "PrimitiveVariable does not contain V2fVectorData");
    // Null data is reported in the same way as data of the wrong type.
    EXPECT_EQ(exceptionText([&] { PrimitiveVariable::IndexedView<Imath::V3f>::data(noData); }),
              "PrimitiveVariable does not contain V3fVectorData");
    EXPECT_EQ(exceptionText([&] { PrimitiveVariable::IndexedView<int>::data(floatVariable); }),
              "PrimitiveVariable does not contain IntVectorData");
    EXPECT_EQ(PrimitiveVariable::IndexedView<float>::data(floatVariable), std::vector<float>({1, 2}));

    // Plain and geometric vector data of V2f both serve.
    const std::vector<Imath::V2f> values = {{0, 1}, {2, 3}};
    // Both elements are converted to DataPtr because a braced list in a range-based for needs a
    // single element type.
    for (const DataPtr &data :
         {DataPtr(make<V2fVectorDataBase>(values)), DataPtr(make<V2fVectorData>(values))})
    {
        SCOPED_TRACE(data->typeName());
        EXPECT_EQ(PrimitiveVariable::IndexedView<Imath::V2f>::data(
                      PrimitiveVariable(PrimitiveVariable::Vertex, data)),
                  values);
    }
}

TEST(PrimitiveVariableTest, IndexedViewElements)
{
    // Kept in a named variable because the view is checked to point at this variable's own index
    // array, which has to stay alive meanwhile.
    const PrimitiveVariable indexed(PrimitiveVariable::FaceVarying, floats({5, 6, 7}), ints({2, 2, 0}));
    const PrimitiveVariable::IndexedView<float> view(indexed);
    // The size is the number of indices, and an element is looked up through its index: view[0]
    // reads value 2, which is 7, and view[2] reads value 0, which is 5.
    ASSERT_EQ(view.size(), 3u);
    EXPECT_EQ(view[0], 7);
    EXPECT_EQ(view[2], 5);
    EXPECT_EQ(view.indices(), &indexed.indices->readable());

    const PrimitiveVariable plainVariable(PrimitiveVariable::Vertex, floats({5, 6}));
    // Without indices the size is that of the data, elements are read directly, and indices() is
    // null, which is how a caller can tell the two cases apart.
    const PrimitiveVariable::IndexedView<float> plain(plainVariable);
    EXPECT_EQ(plain.size(), 2u);
    EXPECT_EQ(plain[1], 6);
    EXPECT_EQ(plain.indices(), nullptr);

    // Constructing the view is enough to throw: indices are checked up front, with the same
    // message as in expandedData(), and no element has to be read.
    EXPECT_EQ(exceptionText(
                  []
                  {
                      PrimitiveVariable::IndexedView<float>(
                          PrimitiveVariable(PrimitiveVariable::Vertex, floats({5}), ints({1})));
                  }),
              "PrimitiveVariable : index 1 at position 0 is outside the 1 values of the data.");
}

TEST(PrimitiveVariableTest, Equality)
{
    // The variables compared with this one are built from fresh data and index objects, so
    // equality has to look at the contents, not at the pointers.
    const PrimitiveVariable a(PrimitiveVariable::Vertex, floats({1, 2}), ints({0}));
    EXPECT_EQ(a, PrimitiveVariable(PrimitiveVariable::Vertex, floats({1, 2}), ints({0})));
    // From here each unequal variable differs from a in one part only: the interpolation, the
    // missing indices, then a single value.
    EXPECT_NE(a, PrimitiveVariable(PrimitiveVariable::Varying, floats({1, 2}), ints({0})));
    EXPECT_NE(a, PrimitiveVariable(PrimitiveVariable::Vertex, floats({1, 2})));
    EXPECT_NE(a, PrimitiveVariable(PrimitiveVariable::Vertex, floats({1, 3}), ints({0})));
    // Two variables without anything set are equal, so the comparison has to cope with absent data
    // and indices.
    EXPECT_EQ(PrimitiveVariable(), PrimitiveVariable());
}
