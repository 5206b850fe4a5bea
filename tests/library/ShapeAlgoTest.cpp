// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "Fixtures.h"

#include "TovlinArnold/ShapeAlgo.h"

#include "Tovlin/CompoundData.h"
#include "Tovlin/SimpleTypedData.h"
#include "Tovlin/VectorTypedData.h"
#include "TovlinScene/CurvesPrimitive.h"
#include "TovlinScene/MeshPrimitive.h"
#include "TovlinScene/PointsPrimitive.h"
#include "TovlinScene/SpherePrimitive.h"

#include <functional>
#include <string>
#include <vector>

using namespace TovlinArnold;
using namespace TovlinScene;
using namespace TovlinArnoldTest;

namespace
{

// Checks how scene primitives are turned into Arnold shape parameters: positions through convertP,
// radii through convertRadius, and other primitive variables through convertPrimitiveVariable and
// its plural form. Most tests walk a table of cases: build a small primitive, convert it onto a
// new node, then read back the node's arrays, its user parameters and the messages logged. Bad
// positions, indexed radii and samples of unequal length are expected to throw and, where the
// array is read afterwards, to leave it empty. A bad primitive variable is instead expected to log
// a warning and be skipped, with no user parameter left behind.
const char *const g_context = "ShapeAlgo::convertPrimitiveVariable";
// One message covers a missing "P", a "P" of another interpolation, one with the wrong data type
// and one with no data, so the tests below compare all of these with the same text.
const char *const g_noPositions =
    "Primitive does not have \"P\" primitive variable of interpolation type Vertex.";

// Only x varies from point to point, as index plus offset, so x alone identifies a point:
// positions(2, 10) gives x values 10 and 11. The fixed y of 1 and z of 2 let a test confirm that
// whole vectors are carried over. A count of 0 gives empty data.
Tovlin::V3fVectorDataPtr positions(size_t count, float offset = 0.0f)
{
    std::vector<Imath::V3f> p;
    for (size_t i = 0; i < count; ++i)
    {
        p.emplace_back(static_cast<float>(i) + offset, 1.0f, 2.0f);
    }
    return new Tovlin::V3fVectorData(p, Tovlin::GeometricData::Point);
}

// Samples meant to be told apart need different offsets; with the default offset, two calls of
// equal count hold equal positions.
PointsPrimitivePtr makePoints(size_t count, float offset = 0.0f)
{
    return new PointsPrimitive(positions(count, offset));
}

// One quad: Uniform 1, Vertex and Varying 4, FaceVarying 4.
MeshPrimitivePtr makeQuadMesh()
{
    // The single face has four corners using vertex ids 0 to 3 once each, which is why its vertex
    // and face-varying counts agree. Tests that need those counts to differ use the curve instead.
    return new MeshPrimitive(ints({4}), ints({0, 1, 2, 3}), "linear", positions(4));
}

// One bezier segment: Vertex 4, Varying and FaceVarying 2.
CurvesPrimitivePtr makeBezierCurve()
{
    // No positions are given, so this primitive suits the tests of primitive variables, which
    // depend on element counts alone. Four vertices make one cubic segment, and its two ends give
    // the varying count of 2.
    return new CurvesPrimitive(ints({4}), Tovlin::CubicBasisf::bezier());
}

// Tests that convert onto one node take it from makeNode; most table-driven tests create a node
// per case instead, named after the case's label.
class ShapeAlgoTest : public UniverseTest
{
protected:
    // Every node made here has the name "shape" and goes into the default universe, which is what
    // the null first argument selects. The type decides which built-in parameters the node has, so
    // it must suit the parameter a test writes, such as "vlist" on a polymesh.
    AtNode *makeNode(const char *type = "points")
    {
        return AiNode(nullptr, AtString(type), AtString("shape"));
    }
};

// Positions
// =========

TEST_F(ShapeAlgoTest, ConvertPCopiesPositionsIntoOneKey)
{
    // A polymesh takes its positions in "vlist", while points and curves use "points"; convertP is
    // told the name and does not derive it from the primitive.
    AtNode *node = makeNode("polymesh");
    ShapeAlgo::convertP(makePoints(3).get(), node, AtString("vlist"));

    const AtArray *array = AiNodeGetArray(node, AtString("vlist"));
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(AiArrayGetType(array), AI_TYPE_VECTOR);
    EXPECT_EQ(AiArrayGetNumKeys(array), 1);
    EXPECT_EQ(arrayXs(array), (std::vector<float>{0, 1, 2}));
    // Reads the last vector in full, since arrayXs compares just the x values and would not notice
    // a lost y or z.
    EXPECT_EQ(AiArrayGetVec(array, 2), AtVector(2, 1, 2));
}

TEST_F(ShapeAlgoTest, ConvertPWritesOneKeyPerSample)
{
    // Offsets of 0, 10 and 20 make each x value reveal both its sample and its point: 21 can only
    // be the second point of the third sample.
    const PointsPrimitivePtr a = makePoints(2), b = makePoints(2, 10), c = makePoints(2, 20);
    AtNode *node = makeNode();
    ShapeAlgo::convertP({a.get(), b.get(), c.get()}, node, AtString("points"));

    const AtArray *array = AiNodeGetArray(node, AtString("points"));
    EXPECT_EQ(AiArrayGetNumElements(array), 2u);
    EXPECT_EQ(AiArrayGetNumKeys(array), 3);
    // Values are laid out key by key, with all the points of one sample before those of the next.
    // An interleaved layout would read 0, 10, 20, 1, 11, 21.
    EXPECT_EQ(arrayXs(array), (std::vector<float>{0, 1, 10, 11, 20, 21}));
}

// Each case starts from a valid primitive and spoils "P" in a single way, so the error can be put
// down to that one change. Both overloads of convertP are tried, as the multi-sample one must
// reject a bad sample wherever it stands.
TEST_F(ShapeAlgoTest, UnusablePositionsThrowAndWriteNothing)
{
    struct Case
    {
        const char *label;
        std::function<void(Primitive &)> breakPositions;
        std::string error;
    };
    // Vertex is the one interpolation accepted for "P", even on points, where Varying and
    // FaceVarying variables are treated like Vertex ones by the primitive variable conversion. The
    // indexed case has valid indices 0, 1, 2 and is still refused, with an error of its own.
    const std::vector<Case> cases = {
        {"absent", [](Primitive &p) { p.variables.erase("P"); }, g_noPositions},
        {"varying", [](Primitive &p) { p.variables["P"].interpolation = PrimitiveVariable::Varying; },
         g_noPositions},
        {"face-varying",
         [](Primitive &p) { p.variables["P"].interpolation = PrimitiveVariable::FaceVarying; },
         g_noPositions},
        {"uniform", [](Primitive &p) { p.variables["P"].interpolation = PrimitiveVariable::Uniform; },
         g_noPositions},
        {"float data",
         [](Primitive &p) {
             p.variables["P"].data = floats({1, 2, 3});
         },
         g_noPositions},
        {"no data", [](Primitive &p) { p.variables["P"].data = nullptr; }, g_noPositions},
        {"indexed",
         [](Primitive &p) {
             p.variables["P"].indices = ints({0, 1, 2});
         },
         indexedVariableError("P")},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.label);
        const PointsPrimitivePtr good = makePoints(3);
        const PointsPrimitivePtr bad = makePoints(3);
        c.breakPositions(*bad);
        AtNode *node = AiNode(nullptr, AtString("points"), AtString(c.label));

        EXPECT_EQ(thrownMessage([&] { ShapeAlgo::convertP(bad.get(), node, AtString("points")); }), c.error);
        // The good sample comes first, so a conversion that wrote samples as it went would already
        // have put three positions on the node before meeting the bad one. The empty array checked
        // afterwards rules that out.
        EXPECT_EQ(thrownMessage(
                      [&] {
                          ShapeAlgo::convertP({good.get(), bad.get()}, node, AtString("points"));
                      }),
                  c.error);
        EXPECT_EQ(AiArrayGetNumElements(AiNodeGetArray(node, AtString("points"))), 0u);
    }
}

// Positions that stop short of a vertex would have the renderer read past them: as unusable as no positions.
TEST_F(ShapeAlgoTest, PositionsThatDoNotCoverEveryVertexThrow)
{
    // Each case pairs a primitive with the node type and parameter that take its positions,
    // because the name differs between meshes and the other shapes.
    struct Case
    {
        const char *label;
        PrimitivePtr primitive;
        const char *nodeType;
        const char *parameter;
    };
    // Built from a count and not from positions, so that the number of points stays 4 while "P"
    // holds just 3 values.
    const PrimitivePtr points = new PointsPrimitive(4);
    points->variables["P"] = PrimitiveVariable(PrimitiveVariable::Vertex, positions(3));
    const std::vector<Case> cases = {
        {"mesh whose last vertex id has no position",
         new MeshPrimitive(ints({4}), ints({0, 1, 2, 3}), "linear", positions(3)), "polymesh", "vlist"},
        {"curves with fewer positions than vertices",
         new CurvesPrimitive(ints({4}), Tovlin::CubicBasisf::bezier(), false, positions(3)), "curves",
         "points"},
        {"points with fewer positions than points", points, "points", "points"},
    };
    // One text serves all three cases because each has 3 positions for 4 vertices.
    const std::string error =
        "Primitive variable \"P\" has 3 positions, fewer than the 4 vertices of the primitive.";
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.label);
        AtNode *node = AiNode(nullptr, AtString(c.nodeType), AtString(c.label));
        const AtString parameter(c.parameter);
        EXPECT_EQ(thrownMessage([&] { ShapeAlgo::convertP(c.primitive.get(), node, parameter); }), error);
        // Passing the same primitive twice gives samples of equal length, so the mismatched-length
        // error cannot arise and the coverage check has to be what throws.
        EXPECT_EQ(thrownMessage(
                      [&] {
                          ShapeAlgo::convertP({c.primitive.get(), c.primitive.get()}, node, parameter);
                      }),
                  error);
        EXPECT_EQ(AiArrayGetNumElements(AiNodeGetArray(node, parameter)), 0u);
        // One position more than the vertices is fine.
        c.primitive->variables["P"].data = positions(5);
        // All 5 positions are written, without trimming to the 4 vertices. The conversion runs on
        // the node that has just seen two failures, so this also shows that a throw leaves the
        // node usable.
        ShapeAlgo::convertP(c.primitive.get(), node, parameter);
        EXPECT_EQ(AiArrayGetNumElements(AiNodeGetArray(node, parameter)), 5u);
    }
}

// The first two samples agree at 10 points and the third has 9, so the mismatch shows up only at
// the last sample. Nothing may have been written by then, which the empty array confirms.
TEST_F(ShapeAlgoTest, PositionSamplesOfDifferentLengthsThrow)
{
    const PointsPrimitivePtr a = makePoints(10), b = makePoints(10), c = makePoints(9);
    AtNode *node = makeNode();
    EXPECT_EQ(thrownMessage(
                  [&] {
                      ShapeAlgo::convertP({a.get(), b.get(), c.get()}, node, AtString("points"));
                  }),
              "ParameterAlgo::dataToArray() : Mismatched sample lengths.");
    EXPECT_EQ(AiArrayGetNumElements(AiNodeGetArray(node, AtString("points"))), 0u);
}

// Radius
// ======

struct RadiusCase
{
    // One row of the radius table. The variables are added to a two-point primitive; a non-empty
    // error means the conversion must throw that text, and the expected radius is then left empty
    // and not compared.
    const char *label;
    PrimitiveVariableMap variables;
    std::vector<float> radius;
    std::string error;
};

// Holds a single FloatData and not a vector of one element. The conversions treat the two
// differently: a single value is accepted as a radius or width only when its interpolation is
// Constant.
PrimitiveVariable constantFloat(float value)
{
    return PrimitiveVariable(PrimitiveVariable::Constant, new Tovlin::FloatData(value));
}

// Without indices the values apply to the points in order. Passing indices is how the tests make
// an indexed radius or width, which convertRadius refuses when it reads it.
PrimitiveVariable perPoint(const std::vector<float> &values, Tovlin::IntVectorDataPtr indices = nullptr)
{
    return PrimitiveVariable(PrimitiveVariable::Vertex, floats(values), indices);
}

// The sources are tried in order: float values in "radius", a constant "radius", float values in
// "width", a constant "width", then "constantwidth", and at last a radius of 0.5. The three width
// sources are halved, so a constant width of 3 gives 1.5. The first usable source wins and later
// ones are not examined, so an indexed width does no harm when radius values exist.
TEST_F(ShapeAlgoTest, RadiusRulesInOrder)
{
    // A single value marked Uniform is no source of widths. Were it used, the result would be 1.5,
    // half of 3; the expected 0.5 is what a primitive with no radius or width gets.
    const PrimitiveVariable uniformWidth(PrimitiveVariable::Uniform, new Tovlin::FloatData(3));
    // Integers are not accepted as radii, and they are passed over without an error: the widths 2
    // and 4 beside them are used, giving 1 and 2.
    const PrimitiveVariable intRadius(PrimitiveVariable::Vertex, ints({7, 8}));
    const std::vector<RadiusCase> cases = {
        {"radius values win over widths",
         {{"radius", perPoint({1, 2})}, {"width", perPoint({10, 20})}},
         {1, 2},
         ""},
        {"radius values of any interpolation",
         {{"radius", PrimitiveVariable(PrimitiveVariable::Uniform, floats({4}))}},
         {4},
         ""},
        {"constant radius", {{"radius", constantFloat(3)}, {"width", perPoint({10, 20})}}, {3}, ""},
        {"widths halved", {{"width", perPoint({2, 4})}}, {1, 2}, ""},
        {"widths of any interpolation",
         {{"width", PrimitiveVariable(PrimitiveVariable::Uniform, floats({6}))}},
         {3},
         ""},
        {"constant width", {{"width", constantFloat(3)}, {"constantwidth", constantFloat(10)}}, {1.5f}, ""},
        {"uniform single width passed over", {{"width", uniformWidth}}, {0.5f}, ""},
        {"constantwidth", {{"constantwidth", constantFloat(2)}}, {1}, ""},
        {"nothing", {}, {0.5f}, ""},
        {"int radius passed over", {{"radius", intRadius}, {"width", perPoint({2, 4})}}, {1, 2}, ""},
        {"indexed radius throws",
         {{"radius", perPoint({1}, ints({0, 0}))}},
         {},
         indexedVariableError("radius")},
        {"indexed radius throws before widths",
         {{"radius", perPoint({1}, ints({0, 0}))}, {"width", perPoint({2, 4})}},
         {},
         indexedVariableError("radius")},
        {"indexed width throws", {{"width", perPoint({1}, ints({0, 0}))}}, {}, indexedVariableError("width")},
        {"indexed width unread after radius",
         {{"radius", perPoint({1, 2})}, {"width", perPoint({1}, ints({0, 0}))}},
         {1, 2},
         ""},
        {"indexed constantwidth throws",
         {{"constantwidth",
           PrimitiveVariable(PrimitiveVariable::Constant, new Tovlin::FloatData(2), ints({0}))}},
         {},
         indexedVariableError("constantwidth")},
    };
    for (const RadiusCase &c : cases)
    {
        SCOPED_TRACE(c.label);
        const PointsPrimitivePtr points = makePoints(2);
        points->variables.insert(c.variables.begin(), c.variables.end());
        AtNode *node = AiNode(nullptr, AtString("points"), AtString(c.label));
        if (!c.error.empty())
        {
            // The throw is the whole expectation for these cases, so the loop moves on without
            // looking at the array.
            EXPECT_EQ(thrownMessage([&] { ShapeAlgo::convertRadius(points.get(), node); }), c.error);
            continue;
        }
        ShapeAlgo::convertRadius(points.get(), node);
        const AtArray *array = AiNodeGetArray(node, AtString("radius"));
        EXPECT_EQ(AiArrayGetType(array), AI_TYPE_FLOAT);
        EXPECT_EQ(AiArrayGetNumKeys(array), 1);
        // The length matters as well as the values: a constant source gives one radius for the
        // whole primitive and is not repeated for each of the two points.
        EXPECT_EQ(arrayFloats(array), c.radius);
    }
}

// The source is chosen anew for each sample: the first gives its radii 1 and 2 unchanged, while
// the widths 6, 8 and 10, 12 are halved to 3, 4 and 5, 6. The samples can be combined because each
// yields two radii.
TEST_F(ShapeAlgoTest, RadiusWritesOneKeyPerSample)
{
    const PointsPrimitivePtr a = makePoints(2), b = makePoints(2), c = makePoints(2);
    a->variables["radius"] = perPoint({1, 2});
    b->variables["width"] = perPoint({6, 8});
    c->variables["width"] = perPoint({10, 12});
    AtNode *node = makeNode();
    ShapeAlgo::convertRadius({a.get(), b.get(), c.get()}, node);

    const AtArray *array = AiNodeGetArray(node, AtString("radius"));
    EXPECT_EQ(AiArrayGetNumElements(array), 2u);
    EXPECT_EQ(AiArrayGetNumKeys(array), 3);
    EXPECT_EQ(arrayFloats(array), (std::vector<float>{1, 2, 3, 4, 5, 6}));
}

// The primitive's own radii are handed over, every key of them; radii that must be computed (from widths or a
// single value) are written into an array of the node's own, keys taken as they are included.
TEST_F(ShapeAlgoTest, OnlyTheprimitivesOwnRadiiAreHandedOver)
{
    // Held for the whole test, since handing over storage in place of copying it is the behaviour
    // being observed.
    const ArraySharingScope sharing(true);
    struct Case
    {
        const char *label;
        std::vector<PrimitiveVariableMap> samples;
        // Applies to every key alike. In the "radii and widths" case the first sample has radii of
        // its own, yet it must not be handed over either, because the second sample's radii have
        // to be computed and all keys share one array.
        bool handedOver;
        std::vector<float> radius;
    };
    const std::vector<Case> cases = {
        {"own radii", {{{"radius", perPoint({1, 2})}}}, true, {1, 2}},
        {"own radii of every sample",
         {{{"radius", perPoint({1, 2})}}, {{"radius", perPoint({3, 4})}}},
         true,
         {1, 2, 3, 4}},
        {"widths", {{{"width", perPoint({1, 2})}}}, false, {0.5f, 1}},
        {"radii and widths",
         {{{"radius", perPoint({1, 2})}}, {{"width", perPoint({6, 8})}}},
         false,
         {1, 2, 3, 4}},
        {"a constant radius", {{{"radius", constantFloat(3)}}}, false, {3}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.label);
        std::vector<PointsPrimitivePtr> samples;
        for (const PrimitiveVariableMap &variables : c.samples)
        {
            samples.push_back(makePoints(2));
            samples.back()->variables.insert(variables.begin(), variables.end());
        }
        AtNode *node = makeNode();
        ShapeAlgo::convertRadius(objectsOf<Primitive>(samples), node);

        const AtArray *array = AiNodeGetArray(node, AtString("radius"));
        EXPECT_EQ(arrayFloats(array), c.radius);
        for (size_t key = 0; key < samples.size(); ++key)
        {
            const PrimitiveVariableMap &variables = samples[key]->variables;
            const auto radius = variables.find("radius");
            // A sample with no "radius" counts as not handed over, and the test for end() comes
            // first so that the iterator is not dereferenced. Equal values would not be enough
            // here: the check is whether the array reads the variable's own storage for that key.
            EXPECT_EQ(radius != variables.end() &&
                          readsStorageOf(array, radius->second.data.get(), static_cast<uint8_t>(key)),
                      c.handedOver)
                << "key " << key;
        }
    }
}

// Two widths give two radii while "constantwidth" gives one. The single value is not spread over
// the points to match the other sample, so the lengths 2 and 1 clash and nothing is written.
TEST_F(ShapeAlgoTest, RadiusSamplesOfDifferentLengthsThrow)
{
    const PointsPrimitivePtr a = makePoints(2), b = makePoints(2);
    a->variables["width"] = perPoint({1, 2});
    b->variables["constantwidth"] = constantFloat(1);
    AtNode *node = makeNode();
    EXPECT_EQ(thrownMessage(
                  [&] {
                      ShapeAlgo::convertRadius({a.get(), b.get()}, node);
                  }),
              "ParameterAlgo::dataToArray() : Mismatched sample lengths.");
    EXPECT_EQ(AiArrayGetNumElements(AiNodeGetArray(node, AtString("radius"))), 0u);
}

// Primitive variables
// ===================

struct DeclarationCase
{
    // One row of the declaration table: a primitive, a variable to convert as "x", and the user
    // parameter and messages that must result. When the category is AI_USERDEF_UNDEFINED the type
    // is not looked at, and those rows put 0 there.
    const char *label;
    // A factory and not a finished primitive, so each case converts onto a primitive of its own
    // and rows can share one recipe.
    std::function<PrimitivePtr()> makePrimitive;
    const char *nodeType;
    PrimitiveVariable variable;
    // The category of the user parameter "x", or AI_USERDEF_UNDEFINED when none is declared.
    uint8_t category;
    // AI_TYPE_ARRAY for vector data and AI_TYPE_FLOAT for a single value. The element type of an
    // array has no field, because every array declared in the table holds floats.
    uint8_t type;
    std::vector<ExpectedMessage> messages;
};

ExpectedMessage warning(const std::string &context, const std::string &text)
{
    return {Tovlin::Msg::Warning, context, text};
}

// Several rows expect this same warning. It is built at start-up from g_context, a pointer to a
// literal that is ready before any such initialisation runs.
const ExpectedMessage g_unsupportedInterpolation =
    warning(g_context,
            "Unable to create user parameter \"x\" because primitive variable has unsupported interpolation");

// Shows how the interpolation and the kind of primitive together decide the declared category.
// Vertex becomes varying only where the vertex and varying counts agree: 4 and 4 on the quad, but
// 4 and 2 on the curve, which is refused. Points shift everything down a step: Uniform becomes
// constant, and Varying, Vertex and FaceVarying become uniform.
TEST_F(ShapeAlgoTest, DeclarationClasses)
{
    const auto mesh = [] { return PrimitivePtr(makeQuadMesh()); };
    const auto curve = [] { return PrimitivePtr(makeBezierCurve()); };
    const auto points = [] { return PrimitivePtr(makePoints(4)); };
    const auto sphere = [] { return PrimitivePtr(new SpherePrimitive); };
    const auto var = [](PrimitiveVariable::Interpolation interpolation, Tovlin::DataPtr data)
    { return PrimitiveVariable(interpolation, data); };
    // The vector sizes follow the element counts of the primitives, 4 for the quad, points and
    // sphere and 2 for the curve's varying values, so that no row is skipped for having too few
    // values.
    const Tovlin::DataPtr four = floats({1, 2, 3, 4});
    const Tovlin::DataPtr two = floats({1, 2});
    const Tovlin::DataPtr one = floats({1});
    // A bare value in place of a vector, which declares a plain float and not an array. It is 1
    // because the check for non-array parameters below compares with 1.
    const Tovlin::DataPtr single = new Tovlin::FloatData(1);

    // A single value is refused for Uniform on a mesh but accepted on points, where Uniform has
    // already become constant. An unmapped type such as DoubleVectorData is refused in both forms,
    // though by different steps: a varying one is reported by convertPrimitiveVariable itself, a
    // constant one by setParameter, hence the different context.
    const std::vector<DeclarationCase> cases = {
        {"constant",
         mesh,
         "polymesh",
         var(PrimitiveVariable::Constant, single),
         AI_USERDEF_CONSTANT,
         AI_TYPE_FLOAT,
         {}},
        {"constant array",
         mesh,
         "polymesh",
         var(PrimitiveVariable::Constant, four),
         AI_USERDEF_CONSTANT,
         AI_TYPE_ARRAY,
         {}},
        {"uniform",
         mesh,
         "polymesh",
         var(PrimitiveVariable::Uniform, one),
         AI_USERDEF_UNIFORM,
         AI_TYPE_ARRAY,
         {}},
        {"vertex, counts equal",
         mesh,
         "polymesh",
         var(PrimitiveVariable::Vertex, four),
         AI_USERDEF_VARYING,
         AI_TYPE_ARRAY,
         {}},
        {"vertex, counts differ",
         curve,
         "curves",
         var(PrimitiveVariable::Vertex, four),
         AI_USERDEF_UNDEFINED,
         0,
         {g_unsupportedInterpolation}},
        {"varying",
         curve,
         "curves",
         var(PrimitiveVariable::Varying, two),
         AI_USERDEF_VARYING,
         AI_TYPE_ARRAY,
         {}},
        {"face-varying on a mesh",
         mesh,
         "polymesh",
         var(PrimitiveVariable::FaceVarying, four),
         AI_USERDEF_INDEXED,
         AI_TYPE_ARRAY,
         {}},
        {"face-varying on curves",
         curve,
         "curves",
         var(PrimitiveVariable::FaceVarying, two),
         AI_USERDEF_VARYING,
         AI_TYPE_ARRAY,
         {}},
        {"face-varying on a sphere",
         sphere,
         "sphere",
         var(PrimitiveVariable::FaceVarying, four),
         AI_USERDEF_VARYING,
         AI_TYPE_ARRAY,
         {}},
        {"invalid",
         mesh,
         "polymesh",
         var(PrimitiveVariable::Invalid, four),
         AI_USERDEF_UNDEFINED,
         0,
         {g_unsupportedInterpolation}},
        {"out-of-range interpolation",
         mesh,
         "polymesh",
         var(static_cast<PrimitiveVariable::Interpolation>(6), four),
         AI_USERDEF_UNDEFINED,
         0,
         {g_unsupportedInterpolation}},
        {"points: constant",
         points,
         "points",
         var(PrimitiveVariable::Constant, single),
         AI_USERDEF_CONSTANT,
         AI_TYPE_FLOAT,
         {}},
        {"points: uniform becomes constant",
         points,
         "points",
         var(PrimitiveVariable::Uniform, single),
         AI_USERDEF_CONSTANT,
         AI_TYPE_FLOAT,
         {}},
        {"points: uniform array becomes constant",
         points,
         "points",
         var(PrimitiveVariable::Uniform, one),
         AI_USERDEF_CONSTANT,
         AI_TYPE_ARRAY,
         {}},
        {"points: varying becomes uniform",
         points,
         "points",
         var(PrimitiveVariable::Varying, four),
         AI_USERDEF_UNIFORM,
         AI_TYPE_ARRAY,
         {}},
        {"points: vertex becomes uniform",
         points,
         "points",
         var(PrimitiveVariable::Vertex, four),
         AI_USERDEF_UNIFORM,
         AI_TYPE_ARRAY,
         {}},
        {"points: face-varying becomes uniform",
         points,
         "points",
         var(PrimitiveVariable::FaceVarying, four),
         AI_USERDEF_UNIFORM,
         AI_TYPE_ARRAY,
         {}},
        {"single value, not constant",
         mesh,
         "polymesh",
         var(PrimitiveVariable::Uniform, single),
         AI_USERDEF_UNDEFINED,
         0,
         {warning(g_context,
                  "Unable to create user parameter \"x\" for primitive variable of type \"FloatData\"")}},
        {"unmapped type, not constant",
         mesh,
         "polymesh",
         var(PrimitiveVariable::Varying, new Tovlin::DoubleVectorData({1, 2, 3, 4})),
         AI_USERDEF_UNDEFINED,
         0,
         {warning(
             g_context,
             "Unable to create user parameter \"x\" for primitive variable of type \"DoubleVectorData\"")}},
        {"unmapped type, constant",
         mesh,
         "polymesh",
         var(PrimitiveVariable::Constant, new Tovlin::DoubleVectorData({1})),
         AI_USERDEF_UNDEFINED,
         0,
         {warning("setParameter", "Unsupported data type \"DoubleVectorData\" for name \"x\"")}},
        {"no data",
         mesh,
         "polymesh",
         var(PrimitiveVariable::Varying, nullptr),
         AI_USERDEF_UNDEFINED,
         0,
         {warning(g_context, "Primitive variable \"x\" has no data")}},
    };
    for (const DeclarationCase &c : cases)
    {
        SCOPED_TRACE(c.label);
        // Messages pile up over the whole test, so the count taken here marks where this case's
        // own messages begin.
        const size_t firstMessage = messages().size();
        const PrimitivePtr primitive = c.makePrimitive();
        AtNode *node = AiNode(nullptr, AtString(c.nodeType), AtString(c.label));
        ShapeAlgo::convertPrimitiveVariable(primitive.get(), c.variable, node, AtString("x"));

        const AtUserParamEntry *entry = AiNodeLookUpUserParameter(node, AtString("x"));
        if (c.category == AI_USERDEF_UNDEFINED)
        {
            EXPECT_EQ(entry, nullptr);
        }
        else
        {
            // An ASSERT leaves the test at once, which keeps the queries below from being given a
            // null entry.
            ASSERT_NE(entry, nullptr);
            EXPECT_EQ(AiUserParamGetCategory(entry), c.category);
            EXPECT_EQ(AiUserParamGetType(entry), c.type);
            if (c.type == AI_TYPE_ARRAY)
            {
                EXPECT_EQ(AiUserParamGetArrayType(entry), AI_TYPE_FLOAT);
                // The cast holds because every row that declares an array uses FloatVectorData; a
                // new row with another element type would need its own comparison.
                EXPECT_EQ(arrayFloats(AiNodeGetArray(node, AtString("x"))),
                          static_cast<const Tovlin::FloatVectorData *>(c.variable.data.get())->readable());
            }
            else
            {
                EXPECT_EQ(AiNodeGetFlt(node, AtString("x")), 1.0f);
            }
        }

        expectMessagesSince(firstMessage, c.messages);
    }
}

// A variable named like a built-in parameter must not touch it, whatever its interpolation. The
// single value 4 is too short for FaceVarying on a quad, which needs 4 values, yet the clash is
// what gets reported, so the name is checked before the length.
TEST_F(ShapeAlgoTest, BuiltInNamesClash)
{
    const MeshPrimitivePtr mesh = makeQuadMesh();
    AtNode *node = makeNode("polymesh");
    for (PrimitiveVariable::Interpolation interpolation :
         {PrimitiveVariable::Constant, PrimitiveVariable::Uniform, PrimitiveVariable::FaceVarying})
    {
        ShapeAlgo::convertPrimitiveVariable(mesh.get(), PrimitiveVariable(interpolation, ints({4})), node,
                                            AtString("nsides"));
    }
    const ExpectedMessage clash = warning(
        g_context,
        "Primitive variable \"nsides\" will be ignored because it clashes with Arnold's built-in parameters");
    // Three equal warnings, one for each pass of the loop: a repeated clash is reported again and
    // not just once.
    expectMessages({clash, clash, clash});
    // FaceVarying data normally comes with a second parameter whose name ends in "idxs"; a refused
    // variable must not leave that one behind either.
    EXPECT_EQ(AiNodeLookUpUserParameter(node, AtString("nsidesidxs")), nullptr);
    EXPECT_EQ(arrayUInts(AiNodeGetArray(node, AtString("nsides"))), std::vector<unsigned>{});
}

// An indexed parameter is written as two arrays, the values under "st" and the indices under
// "stidxs". Existing indices are passed on as they are, and without any, consecutive ones are
// made: 0, 1, 2, 3 for the quad's four corners.
TEST_F(ShapeAlgoTest, FaceVaryingMeshVariablesKeepTheirIndices)
{
    struct Case
    {
        const char *label;
        Tovlin::IntVectorDataPtr indices;
        std::vector<unsigned> idxs;
    };
    const std::vector<Case> cases = {
        {"without indices", nullptr, {0, 1, 2, 3}},
        {"with indices", ints({2, 0, 1, 1}), {2, 0, 1, 1}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.label);
        const MeshPrimitivePtr mesh = makeQuadMesh();
        AtNode *node = AiNode(nullptr, AtString("polymesh"), AtString(c.label));
        // Without indices each of the four corners needs a value of its own. With them, three
        // values are enough, because it is then the number of indices that has to reach 4.
        const std::vector<float> values =
            c.indices ? std::vector<float>{5, 6, 7} : std::vector<float>{5, 6, 7, 8};
        const PrimitiveVariable variable(PrimitiveVariable::FaceVarying, floats(values), c.indices);
        ShapeAlgo::convertPrimitiveVariable(mesh.get(), variable, node, AtString("st"));

        const AtUserParamEntry *entry = AiNodeLookUpUserParameter(node, AtString("st"));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(AiUserParamGetCategory(entry), AI_USERDEF_INDEXED);
        EXPECT_EQ(AiUserParamGetArrayType(entry), AI_TYPE_FLOAT);
        // The values stay at three in the indexed case; expanding them would have given 7, 5, 6,
        // 6.
        EXPECT_EQ(arrayFloats(AiNodeGetArray(node, AtString("st"))), values);
        const AtArray *idxs = AiNodeGetArray(node, AtString("stidxs"));
        ASSERT_NE(idxs, nullptr);
        EXPECT_EQ(AiArrayGetType(idxs), AI_TYPE_UINT);
        EXPECT_EQ(AiArrayGetNumKeys(idxs), 1);
        EXPECT_EQ(arrayUInts(idxs), c.idxs);
    }
    expectMessages({});
}

// Only the indexed category keeps separate indices. For a varying variable they are resolved
// first: indices 1, 0, 0, 1 into the values 5, 6 give 6, 5, 5, 6, and no "vidxs" is declared.
TEST_F(ShapeAlgoTest, IndexedVariablesOfOtherClassesAreExpanded)
{
    const MeshPrimitivePtr mesh = makeQuadMesh();
    AtNode *node = makeNode("polymesh");
    const PrimitiveVariable variable(PrimitiveVariable::Varying, floats({5, 6}), ints({1, 0, 0, 1}));
    ShapeAlgo::convertPrimitiveVariable(mesh.get(), variable, node, AtString("v"));

    const AtUserParamEntry *entry = AiNodeLookUpUserParameter(node, AtString("v"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(AiUserParamGetCategory(entry), AI_USERDEF_VARYING);
    EXPECT_EQ(arrayFloats(AiNodeGetArray(node, AtString("v"))), (std::vector<float>{6, 5, 5, 6}));
    EXPECT_EQ(AiNodeLookUpUserParameter(node, AtString("vidxs")), nullptr);
    // The variable itself is left as it was.
    EXPECT_EQ(static_cast<const Tovlin::FloatVectorData *>(variable.data.get())->readable(),
              (std::vector<float>{5, 6}));
}

// Both uses of indices are covered: face-varying ones, which are passed on to the node, and
// varying ones, which are used to look up values during expansion. Either way a single bad index
// causes the whole variable to be dropped with a warning.
TEST_F(ShapeAlgoTest, IndicesOutsideTheDataAreNeverRead)
{
    struct Case
    {
        const char *label;
        PrimitiveVariable::Interpolation interpolation;
        std::vector<int> indices;
        const char *message;
    };
    // With 3 values the valid indices are 0 to 2, so index 3 tests the first one past the end.
    // Every row has 4 indices, enough for the quad, so the length check cannot be what rejects it.
    const std::vector<Case> cases = {
        {"face-varying, negative",
         PrimitiveVariable::FaceVarying,
         {0, -1, 1, 2},
         "Primitive variable \"x\" has index -1 outside its 3 values"},
        {"face-varying, too large",
         PrimitiveVariable::FaceVarying,
         {0, 1, 2, 3},
         "Primitive variable \"x\" has index 3 outside its 3 values"},
        {"varying, negative",
         PrimitiveVariable::Varying,
         {-5, 0, 0, 0},
         "Primitive variable \"x\" has index -5 outside its 3 values"},
        {"varying, too large",
         PrimitiveVariable::Varying,
         {0, 0, 0, 1000},
         "Primitive variable \"x\" has index 1000 outside its 3 values"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.label);
        const size_t firstMessage = messages().size();
        const MeshPrimitivePtr mesh = makeQuadMesh();
        AtNode *node = AiNode(nullptr, AtString("polymesh"), AtString(c.label));
        ShapeAlgo::convertPrimitiveVariable(
            mesh.get(), PrimitiveVariable(c.interpolation, floats({1, 2, 3}), ints(c.indices)), node,
            AtString("x"));

        // Neither parameter may exist, so the indices have to be checked before the first
        // declaration is made.
        EXPECT_EQ(AiNodeLookUpUserParameter(node, AtString("x")), nullptr);
        EXPECT_EQ(AiNodeLookUpUserParameter(node, AtString("xidxs")), nullptr);
        expectMessagesSince(firstMessage, {warning(g_context, c.message)});
    }
}

// Every variable but a Constant one needs as many values (or, when indexed, indices) as its interpolation
// has elements on its primitive; one that has fewer is skipped before anything is declared.
TEST_F(ShapeAlgoTest, VariablesShorterThanTheirInterpolationNeedsAreSkipped)
{
    struct Case
    {
        const char *label;
        PrimitivePtr primitive;
        const char *nodeType;
        PrimitiveVariable variable;
        const char *message;
    };
    // When indices are present they are counted in place of the values: four face-varying values
    // with three indices are still too few. Uniform on points is written as a constant but keeps
    // its own requirement of one value, so an empty vector is skipped there, while a Constant
    // variable has no such minimum.
    const std::vector<Case> cases = {
        {"mesh, face-varying values", makeQuadMesh(), "polymesh",
         variable(PrimitiveVariable::FaceVarying, floats({1, 2, 3})),
         "Primitive variable \"x\" has 3 values, fewer than the 4 its interpolation needs"},
        {"mesh, face-varying indices", makeQuadMesh(), "polymesh",
         variable(PrimitiveVariable::FaceVarying, floats({1, 2, 3, 4}), {{0, 1, 2}}),
         "Primitive variable \"x\" has 3 indices, fewer than the 4 its interpolation needs"},
        {"mesh, vertex values", makeQuadMesh(), "polymesh",
         variable(PrimitiveVariable::Vertex, floats({1, 2, 3})),
         "Primitive variable \"x\" has 3 values, fewer than the 4 its interpolation needs"},
        {"mesh, varying indices", makeQuadMesh(), "polymesh",
         variable(PrimitiveVariable::Varying, floats({1, 2}), {{0, 1}}),
         "Primitive variable \"x\" has 2 indices, fewer than the 4 its interpolation needs"},
        {"mesh, uniform values", makeQuadMesh(), "polymesh", variable(PrimitiveVariable::Uniform, floats({})),
         "Primitive variable \"x\" has 0 values, fewer than the 1 its interpolation needs"},
        {"curves, varying values", makeBezierCurve(), "curves",
         variable(PrimitiveVariable::Varying, floats({1})),
         "Primitive variable \"x\" has 1 values, fewer than the 2 its interpolation needs"},
        {"points, vertex values", makePoints(3), "points",
         variable(PrimitiveVariable::Vertex, floats({1, 2})),
         "Primitive variable \"x\" has 2 values, fewer than the 3 its interpolation needs"},
        {"points, uniform values written as a constant", makePoints(3), "points",
         variable(PrimitiveVariable::Uniform, floats({})),
         "Primitive variable \"x\" has 0 values, fewer than the 1 its interpolation needs"},
        {"sphere, vertex values", new SpherePrimitive, "sphere",
         variable(PrimitiveVariable::Vertex, floats({1})),
         "Primitive variable \"x\" has 1 values, fewer than the 4 its interpolation needs"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.label);
        const size_t firstMessage = messages().size();
        AtNode *node = AiNode(nullptr, AtString(c.nodeType), AtString(c.label));
        ShapeAlgo::convertPrimitiveVariable(c.primitive.get(), c.variable, node, AtString("x"));

        EXPECT_EQ(AiNodeLookUpUserParameter(node, AtString("x")), nullptr);
        EXPECT_EQ(AiNodeLookUpUserParameter(node, AtString("xidxs")), nullptr);
        expectMessagesSince(firstMessage, {warning(g_context, c.message)});
    }
}

// A failed allocation must surface as an exception naming the parameter and the size, for the
// values as well as for the indices.
TEST_F(ShapeAlgoTest, ArraysTheRendererCannotAllocateThrow)
{
    if (!g_memoryLimitsWork)
    {
        GTEST_SKIP() << "a sanitizer's allocator does not report failed allocations to the caller";
    }
    // With sharing on, the large data could be handed over without the node needing an array of
    // that size, and the failure under test might not arise.
    const ArraySharingScope copying(false);
    // 4 << 20 is 4,194,304 elements, or 16 MiB for 4-byte floats or ints. That is far more than
    // the quad's four vertices need, which is allowed: only too few values are refused.
    constexpr size_t big = 4 << 20;
    const MeshPrimitivePtr mesh = makeQuadMesh();
    const PrimitiveVariable values(PrimitiveVariable::Vertex, zeros<Tovlin::FloatVectorData>(big));
    // Every index is 0 and so refers to the one value present, which gets the variable past the
    // range check. The values need next to no memory, so the failure falls on the index array and
    // the error names "xidxs".
    const PrimitiveVariable indices(PrimitiveVariable::FaceVarying, floats({1}),
                                    zeros<Tovlin::IntVectorData>(big));
    // Having no indices, this variable needs a set made for it that is as long as the values. The
    // expected error names "x" and not "xidxs".
    const PrimitiveVariable identity(PrimitiveVariable::FaceVarying, zeros<Tovlin::FloatVectorData>(big));
    const auto convertVariable = [&](const PrimitiveVariable &v)
    {
        // A new node for each conversion, so that a parameter declared by one case cannot affect
        // the next.
        AtNode *node = makeNode("polymesh");
        ShapeAlgo::convertPrimitiveVariable(mesh.get(), v, node, AtString("x"));
    };
    checkAllocationCases({
        {"values", [&] { convertVariable(values); }, allocationError("x", big)},
        {"indices", [&] { convertVariable(indices); }, allocationError("xidxs", big)},
        {"indices made for face-varying values", [&] { convertVariable(identity); },
         allocationError("x", big)},
    });
}

TEST_F(ShapeAlgoTest, ConvertPrimitiveVariablesInByteWiseNameOrder)
{
    const MeshPrimitivePtr mesh = makeQuadMesh();
    // The names mix upper case, lower case and an underscore because byte order puts them in that
    // sequence: upper case, then "_", then lower case. An order that ignored case would place "a"
    // before "B".
    for (const char *name : {"a", "Cd", "b", "B", "_z"})
    {
        mesh->variables[name] = constantFloat(1);
    }
    AtNode *node = makeNode("polymesh");
    ShapeAlgo::convertPrimitiveVariables(mesh.get(), node, nullptr);

    // "P" too: no name is skipped unless the caller lists it.
    EXPECT_EQ(userParameterNames(node), (std::vector<std::string>{"B", "Cd", "P", "_z", "a", "b"}));
}

// The ignored names form a null-terminated list matched exactly, including case, so "p" does not
// hide "P". Names that match no variable have no effect. "width" is converted like any other
// variable unless listed, even though convertRadius reads it too.
TEST_F(ShapeAlgoTest, IgnoredNames)
{
    struct Case
    {
        const char *label;
        std::vector<const char *> ignoredNames; // null-terminated; empty for a null list
        std::vector<std::string> converted;
    };
    // A null list and a list holding just the terminator are separate cases with the same outcome:
    // nothing is ignored. The expected names are in byte order, as in the test above.
    const std::vector<Case> cases = {
        {"null list", {}, {"P", "a", "width"}},
        {"empty list", {nullptr}, {"P", "a", "width"}},
        {"exact names", {"width", "P", nullptr}, {"a"}},
        {"case-sensitive", {"p", "A", nullptr}, {"P", "a", "width"}},
        {"names without variables", {"radius", nullptr}, {"P", "a", "width"}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.label);
        const PointsPrimitivePtr points = makePoints(2);
        points->variables["a"] = constantFloat(1);
        points->variables["width"] = perPoint({1, 2});
        AtNode *node = AiNode(nullptr, AtString("points"), AtString(c.label));
        // The case is const, so data() on its own vector would give a pointer to const elements;
        // the copy gives a plain const char ** instead.
        std::vector<const char *> ignoredNames = c.ignoredNames;
        // The empty vector has to be turned into a null pointer here, because data() on an empty
        // vector need not return null and there would be no terminator to stop at.
        ShapeAlgo::convertPrimitiveVariables(points.get(), node,
                                             ignoredNames.empty() ? nullptr : ignoredNames.data());
        EXPECT_EQ(userParameterNames(node), c.converted);
    }
}

} // namespace
