// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "FuzzSupport.h"

#include "TovlinArnold/ParameterAlgo.h"

#include "Tovlin/CompoundData.h"
#include "Tovlin/MessageHandler.h"
#include "Tovlin/SimpleTypedData.h"
#include "Tovlin/SplineData.h"

#include <ai_stats.h>

#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <vector>

using namespace TovlinArnoldFuzz;

namespace
{

// Names of variables, parameters, node types and values that the converters, the bridge and the renderer
// treat specially, so that random inputs meet them often.
const char *const g_names[] = {"P",
                               "N",
                               "uv",
                               "width",
                               "radius",
                               "constantwidth",
                               "type",
                               "Cs",
                               "st",
                               "s",
                               "name",
                               "matrix",
                               "nsides",
                               "vidxs",
                               "vlist",
                               "points",
                               "mode",
                               "basis",
                               "num_points",
                               "uvs",
                               "shutter_curve",
                               "fov",
                               "near_clip",
                               "mesh",
                               "sphere",
                               "patch",
                               "disk",
                               "particle",
                               "linear",
                               "catmullClark",
                               "perspective",
                               "orthographic",
                               "polymesh",
                               "persp_camera",
                               "test_camera",
                               "enum",
                               "one",
                               "catclark",
                               "oriented",
                               "stidxs",
                               "idxs",
                               ""};

// Held at namespace scope because a handler given to std::atexit takes no arguments. It stays
// empty until makeScratchDirectory has made the directory.
std::filesystem::path g_scratchDirectory;

void removeScratchDirectory()
{
    // The overload taking an error_code reports a failed removal through it instead of throwing.
    // An exception leaving an exit handler would end the process through std::terminate. The error
    // is ignored, so whatever cannot be removed stays behind.
    std::error_code error;
    std::filesystem::remove_all(g_scratchDirectory, error);
}

class DroppingHandler : public Tovlin::MessageHandler
{
public:
    void handle(Level, const std::string &, const std::string &) override {}
};

// Declared without a body, so a type needs its own specialization below before drawVector,
// drawSimpleData or drawElements can be instantiated for it. A type that lacks one fails the
// build.
template<typename T>
T drawValue(FuzzedDataProvider &provider);

template<>
bool drawValue<bool>(FuzzedDataProvider &provider)
{
    return provider.ConsumeBool();
}

template<>
int drawValue<int>(FuzzedDataProvider &provider)
{
    // Half the draws stay between -2 and 8, where small counts, modes and slightly invalid values
    // lie; the others span the whole int range. An input that has run out takes the second branch
    // and gives the smallest int.
    return provider.ConsumeBool() ? provider.ConsumeIntegralInRange(-2, 8) : provider.ConsumeIntegral<int>();
}

template<>
unsigned drawValue<unsigned>(FuzzedDataProvider &provider)
{
    // Negative draws wrap round to huge values: -2 becomes 4294967294 with a 32-bit unsigned. The
    // small range of the int draw thus also reaches the top of the unsigned range.
    return static_cast<unsigned>(drawValue<int>(provider));
}

template<>
float drawValue<float>(FuzzedDataProvider &provider)
{
    return drawFloat(provider);
}

template<>
double drawValue<double>(FuzzedDataProvider &provider)
{
    // NaN and the infinities come from the drawFloat branch, since ConsumeFloatingPoint yields
    // finite values. The second branch adds magnitudes and precision that a float cannot hold.
    return provider.ConsumeBool() ? double(drawFloat(provider)) : provider.ConsumeFloatingPoint<double>();
}

template<>
std::string drawValue<std::string>(FuzzedDataProvider &provider)
{
    return drawName(provider);
}

// Fills a vector component by component, in index order, through the drawValue of its base type,
// so one vector can mix ordinary, infinite and NaN components.
template<typename V>
V drawVector(FuzzedDataProvider &provider)
{
    V v;
    for (unsigned i = 0; i < V::dimensions(); ++i)
    {
        v[i] = drawValue<typename V::BaseType>(provider);
    }
    return v;
}

template<>
Imath::V2f drawValue<Imath::V2f>(FuzzedDataProvider &provider)
{
    return drawVector<Imath::V2f>(provider);
}

template<>
Imath::V2i drawValue<Imath::V2i>(FuzzedDataProvider &provider)
{
    return drawVector<Imath::V2i>(provider);
}

template<>
Imath::V3f drawValue<Imath::V3f>(FuzzedDataProvider &provider)
{
    return drawVector<Imath::V3f>(provider);
}

template<>
Imath::V3i drawValue<Imath::V3i>(FuzzedDataProvider &provider)
{
    return drawVector<Imath::V3i>(provider);
}

template<>
Imath::Color3f drawValue<Imath::Color3f>(FuzzedDataProvider &provider)
{
    return Imath::Color3f(drawVector<Imath::V3f>(provider));
}

template<>
Imath::Color4f drawValue<Imath::Color4f>(FuzzedDataProvider &provider)
{
    // The colour is drawn in a statement of its own so that its three components consume the input
    // before the alpha does, whatever order the compiler evaluates the constructor's arguments in.
    const Imath::V3f rgb = drawVector<Imath::V3f>(provider);
    return Imath::Color4f(rgb.x, rgb.y, rgb.z, drawFloat(provider));
}

template<typename M>
M drawMatrix(FuzzedDataProvider &provider)
{
    // Imath's default constructor makes an identity matrix, so the early return below gives the
    // identity. An input that has run out skips that return, and sixteen draws of 0 give an
    // all-zero, singular matrix.
    M m;
    if (provider.ConsumeBool())
    {
        return m;
    }
    for (int row = 0; row < 4; ++row)
    {
        for (int column = 0; column < 4; ++column)
        {
            m[row][column] = drawFloat(provider);
        }
    }
    return m;
}

template<>
Imath::M44f drawValue<Imath::M44f>(FuzzedDataProvider &provider)
{
    return drawMatrix<Imath::M44f>(provider);
}

template<>
Imath::M44d drawValue<Imath::M44d>(FuzzedDataProvider &provider)
{
    return drawMatrix<Imath::M44d>(provider);
}

// The unnamed size_t is unused. It is there so that the signature matches DataDrawer and the
// function can stand in g_dataDrawers beside the drawers that need an element count.
template<typename DataType>
Tovlin::DataPtr drawSimpleData(FuzzedDataProvider &provider, size_t)
{
    return new DataType(drawValue<typename DataType::ValueType>(provider));
}

template<typename DataType>
typename DataType::ValueType drawElements(FuzzedDataProvider &provider, size_t count)
{
    typename DataType::ValueType values;
    // The count is drawn before the elements and may miss the request on purpose: for 4 it is
    // usually 4, but can be 5, 3 or anything from 0 to 12. Callers must not rely on the length
    // they asked for.
    const size_t n = drawCount(provider, count);
    for (size_t i = 0; i < n; ++i)
    {
        values.push_back(drawValue<typename DataType::ValueType::value_type>(provider));
    }
    return values;
}

template<typename DataType>
Tovlin::DataPtr drawVectorData(FuzzedDataProvider &provider, size_t count)
{
    return new DataType(drawElements<DataType>(provider, count));
}

template<typename DataType>
Tovlin::DataPtr drawGeometricData(FuzzedDataProvider &provider, size_t count,
                                  Tovlin::GeometricData::Interpretation interpretation)
{
    return new DataType(drawElements<DataType>(provider, count), interpretation);
}

template<typename DataType>
Tovlin::DataPtr drawAnyGeometricData(FuzzedDataProvider &provider, size_t count)
{
    const auto interpretation =
        static_cast<Tovlin::GeometricData::Interpretation>(provider.ConsumeIntegralInRange(0, 5));
    return drawGeometricData<DataType>(provider, count, interpretation);
}

Tovlin::DataPtr drawCompoundData(FuzzedDataProvider &provider, size_t count)
{
    Tovlin::CompoundDataPtr compound = new Tovlin::CompoundData;
    const int entries = provider.ConsumeIntegralInRange(0, 2);
    for (int i = 0; i < entries; ++i)
    {
        // Drawn in its own statement, so the name consumes the input before the value does. A name
        // drawn twice replaces the earlier entry, so two rounds may leave one entry.
        const std::string name = drawName(provider);
        compound->writable()[Tovlin::InternedString(name.c_str())] =
            drawSimpleData<Tovlin::FloatData>(provider, count);
    }
    return compound;
}

Tovlin::DataPtr drawSplineData(FuzzedDataProvider &provider, size_t)
{
    return new Tovlin::SplineffData(drawSpline(provider, 8));
}

// Lets drawData return null, so its callers must cope with a null pointer as well as with data of
// an unexpected type.
Tovlin::DataPtr drawNull(FuzzedDataProvider &, size_t)
{
    return nullptr;
}

using DataDrawer = Tovlin::DataPtr (*)(FuzzedDataProvider &, size_t);

// PickValueInArray chooses an index from the input, so adding, removing or moving an entry changes
// what existing inputs build. The first entry is what an input that has run out selects.
const DataDrawer g_dataDrawers[] = {
    drawSimpleData<Tovlin::BoolData>,
    drawSimpleData<Tovlin::IntData>,
    drawSimpleData<Tovlin::UIntData>,
    drawSimpleData<Tovlin::FloatData>,
    drawSimpleData<Tovlin::DoubleData>,
    drawSimpleData<Tovlin::StringData>,
    drawSimpleData<Tovlin::V2fData>,
    drawSimpleData<Tovlin::V2iData>,
    drawSimpleData<Tovlin::V3fData>,
    drawSimpleData<Tovlin::V3iData>,
    drawSimpleData<Tovlin::Color3fData>,
    drawSimpleData<Tovlin::Color4fData>,
    drawSimpleData<Tovlin::M44fData>,
    drawSimpleData<Tovlin::M44dData>,
    drawVectorData<Tovlin::BoolVectorData>,
    drawVectorData<Tovlin::IntVectorData>,
    drawVectorData<Tovlin::UIntVectorData>,
    drawVectorData<Tovlin::FloatVectorData>,
    drawVectorData<Tovlin::DoubleVectorData>,
    drawVectorData<Tovlin::StringVectorData>,
    drawVectorData<Tovlin::V2fVectorDataBase>,
    drawVectorData<Tovlin::V3fVectorDataBase>,
    drawAnyGeometricData<Tovlin::V2fVectorData>,
    drawAnyGeometricData<Tovlin::V3fVectorData>,
    drawVectorData<Tovlin::V2iVectorData>,
    drawVectorData<Tovlin::V3iVectorData>,
    drawVectorData<Tovlin::Color3fVectorData>,
    drawVectorData<Tovlin::Color4fVectorData>,
    drawVectorData<Tovlin::M44fVectorData>,
    drawVectorData<Tovlin::M44dVectorData>,
    drawCompoundData,
    drawSplineData,
    drawNull,
};

// The values read are discarded; the point is to run the conversions on whatever the node holds.
// Built-in parameters come from the node's entry, user parameters from an iterator on the node
// itself.
void readBack(AtNode *node)
{
    using namespace TovlinArnold;
    const AtNodeEntry *entry = AiNodeGetNodeEntry(node);
    for (int i = 0; i < AiNodeEntryGetNumParams(entry); ++i)
    {
        const AtParamEntry *parameter = AiNodeEntryGetParameter(entry, i);
        ParameterAlgo::getParameter(node, parameter);
        ParameterAlgo::getParameter(node, AiParamGetName(parameter));
    }

    // The iterator belongs to this function: the loop ends when it returns null, and it must then
    // be destroyed, or memory would leak for each node read.
    AtUserParamIterator *iterator = AiNodeGetUserParamIterator(node);
    while (const AtUserParamEntry *parameter = AiUserParamIteratorGetNext(iterator))
    {
        ParameterAlgo::getParameter(node, parameter);
        ParameterAlgo::getParameter(node, AiUserParamGetName(parameter));
    }
    AiUserParamIteratorDestroy(iterator);

    // The map starts with an entry, so getParameters meets one that is not empty. The key is also
    // among g_names, so a node may carry a user parameter of the same name.
    Tovlin::CompoundDataMap values;
    values[Tovlin::InternedString("P")] = new Tovlin::FloatData(1.0f);
    ParameterAlgo::getParameters(node, values);
}

/// Whether a text holds a number of 5 digits or more.
bool hasLongNumber(const std::string &text)
{
    size_t digits = 0;
    for (const char c : text)
    {
        // Counts the current run of digits, and any other character resets it: "1234.5678" passes
        // with two runs of 4, while "00001" is caught at its fifth digit. The cast is needed
        // because std::isdigit is undefined for negative char values.
        digits = std::isdigit(static_cast<unsigned char>(c)) ? digits + 1 : 0;
        if (digits >= 5)
        {
            return true;
        }
    }
    return false;
}

} // namespace

void TovlinArnoldFuzz::silenceMessages()
{
    Tovlin::MessageHandler::setDefaultHandler(new DroppingHandler);
    AiMsgSetConsoleFlags(AI_LOG_NONE);
}

std::filesystem::path TovlinArnoldFuzz::makeScratchDirectory(const std::string &target)
{
    // mkdtemp overwrites the six X characters in place, so the pattern must be a writable string.
    // After the call it holds the real name of the directory.
    std::string pattern =
        (std::filesystem::temp_directory_path() / ("tovlinarnold-fuzz-" + target + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data()))
    {
        std::perror("mkdtemp");
        std::abort();
    }
    // The path is stored before the handler is registered, so the handler finds it set. A second
    // call would replace the path, and the first directory would be left behind.
    g_scratchDirectory = pattern;
    std::atexit(removeScratchDirectory);
    return g_scratchDirectory;
}

FuzzUniverse::FuzzUniverse() : m_block(true)
{
    // Members are constructed before the constructor's body runs, so this comes after m_block has
    // begun and overrides the console setting it made. Setting the flags earlier would have no
    // lasting effect.
    AiMsgSetConsoleFlags(AI_LOG_NONE);
}

FuzzUniverse::~FuzzUniverse()
{
    // A destructor's body runs before its members are destroyed, so the statistics are reset while
    // m_block still exists.
    AiStatsReset();
}

float TovlinArnoldFuzz::drawFloat(FuzzedDataProvider &provider)
{
    // The ten special cases take one twelfth of the range each, and the default takes the
    // remaining two values, 10 and 11.
    switch (provider.ConsumeIntegralInRange(0, 11))
    {
    case 0:
        return 0.0f;
    case 1:
        return 1.0f;
    case 2:
        return -1.0f;
    case 3:
        return 0.5f;
    case 4:
        return std::numeric_limits<float>::quiet_NaN();
    case 5:
        return std::numeric_limits<float>::infinity();
    case 6:
        return -std::numeric_limits<float>::infinity();
    case 7:
        return std::numeric_limits<float>::max();
    case 8:
        return std::numeric_limits<float>::denorm_min();
    case 9:
    {
        // Reaches encodings the other cases miss, such as 0x80000000, which is -0.0, or NaNs with
        // unusual payloads. Copying the bytes with memcpy avoids the undefined behaviour of
        // reading an integer through a float pointer.
        const uint32_t bits = provider.ConsumeIntegral<uint32_t>();
        float value;
        std::memcpy(&value, &bits, sizeof(value));
        return value;
    }
    default:
        return provider.ConsumeFloatingPointInRange(-4.0f, 4.0f);
    }
}

std::string TovlinArnoldFuzz::drawName(FuzzedDataProvider &provider)
{
    // One draw in eight gives up to 6 random bytes, which may include zero bytes. An input that
    // has run out lands here too and gives an empty text, not the first entry of g_names.
    if (provider.ConsumeIntegralInRange(0, 7) == 0)
    {
        return provider.ConsumeRandomLengthString(6);
    }
    return provider.PickValueInArray(g_names);
}

size_t TovlinArnoldFuzz::drawCount(FuzzedDataProvider &provider, size_t expected)
{
    // Values 3 to 7 fall to the default, so five draws in eight give the expected count. An input
    // that has run out takes case 0 and gives 0, which stops element loops from growing on
    // exhausted input.
    switch (provider.ConsumeIntegralInRange(0, 7))
    {
    case 0:
        return provider.ConsumeIntegralInRange<size_t>(0, 12);
    case 1:
        return expected + 1;
    case 2:
        // The test keeps the unsigned subtraction from wrapping: with 0 expected, the result stays
        // 0 instead of becoming the largest size_t.
        return expected ? expected - 1 : 0;
    default:
        return expected;
    }
}

Tovlin::DataPtr TovlinArnoldFuzz::drawData(FuzzedDataProvider &provider, size_t count)
{
    // One draw selects the drawer, which then consumes what it needs. The drawers of simple
    // values, splines and null do not use the count.
    return provider.PickValueInArray(g_dataDrawers)(provider, count);
}

Tovlin::DataPtr TovlinArnoldFuzz::drawV2fData(FuzzedDataProvider &provider, size_t count,
                                              Tovlin::GeometricData::Interpretation interpretation)
{
    return drawGeometricData<Tovlin::V2fVectorData>(provider, count, interpretation);
}

Tovlin::DataPtr TovlinArnoldFuzz::drawV3fData(FuzzedDataProvider &provider, size_t count,
                                              Tovlin::GeometricData::Interpretation interpretation)
{
    return drawGeometricData<Tovlin::V3fVectorData>(provider, count, interpretation);
}

Tovlin::IntVectorDataPtr TovlinArnoldFuzz::drawIndices(FuzzedDataProvider &provider, size_t count,
                                                       size_t numValues)
{
    const size_t n = drawCount(provider, count);
    // The cap of 64 keeps the conversion to int in range. For 4 values last is 3; for 100 it is
    // 63; for none it is -1.
    const int last = static_cast<int>(std::min<size_t>(numValues, 64)) - 1;
    // ConsumeBool stands first so that it consumes input whatever numValues is. The test on last
    // matters because ConsumeIntegralInRange aborts when its minimum exceeds its maximum, as the
    // range 0 to -1 would.
    const bool inRange = provider.ConsumeBool() && last >= 0;
    std::vector<int> indices;
    for (size_t i = 0; i < n; ++i)
    {
        // With 4 values, the first range is 0 to 3 and the second -2 to 5, so just two indices lie
        // beyond either end. With no values, the second range is -2 to 1.
        indices.push_back(inRange ? provider.ConsumeIntegralInRange(0, last)
                                  : provider.ConsumeIntegralInRange(-2, last + 2));
    }
    return new Tovlin::IntVectorData(std::move(indices));
}

Tovlin::CubicBasisf TovlinArnoldFuzz::drawBasis(FuzzedDataProvider &provider)
{
    switch (provider.ConsumeIntegralInRange(0, 5))
    {
    case 0:
        return Tovlin::CubicBasisf::linear();
    case 1:
        return Tovlin::CubicBasisf::bezier();
    case 2:
        return Tovlin::CubicBasisf::bSpline();
    case 3:
        return Tovlin::CubicBasisf::catmullRom();
    case 4:
        // Keeps a well-formed matrix and varies the step alone, so that step handling, 0 included,
        // is reached without odd coefficients getting in the way.
        return Tovlin::CubicBasisf(Tovlin::CubicBasisf::linear().matrix,
                                   provider.ConsumeIntegralInRange(0u, 4u));
    default:
    {
        Imath::M44f matrix;
        for (int row = 0; row < 4; ++row)
        {
            for (int column = 0; column < 4; ++column)
            {
                // About half the entries are forced to 0, giving sparse matrices; the rest may be
                // NaN or infinite.
                matrix[row][column] = provider.ConsumeBool() ? 0.0f : drawFloat(provider);
            }
        }
        // Half the steps are small, 0 to 4, and the others are any unsigned value, so code that
        // advances by the step also meets huge ones.
        const unsigned step = provider.ConsumeBool() ? provider.ConsumeIntegralInRange(0u, 4u)
                                                     : provider.ConsumeIntegral<unsigned>();
        return Tovlin::CubicBasisf(matrix, step);
    }
    }
}

Tovlin::Splineff TovlinArnoldFuzz::drawSpline(FuzzedDataProvider &provider, size_t maxPoints)
{
    Tovlin::Splineff spline(drawBasis(provider));
    const size_t n = provider.ConsumeIntegralInRange<size_t>(0, maxPoints);
    // Half the positions are evenly spaced from the loop index: 4 points give 0, 0.25, 0.5 and
    // 0.75. The division cannot be by zero, as the body runs only when n is at least 1.
    for (size_t i = 0; i < n; ++i)
    {
        // Points are ordered by x, which a NaN cannot be.
        const float x = provider.ConsumeBool() ? float(i) / float(n) : drawFloat(provider);
        // Infinite positions are kept because they still compare consistently. A NaN would break
        // the ordering the container depends on, so it becomes 0; the point's value may still be
        // NaN.
        spline.points.emplace(std::isnan(x) ? 0.0f : x, drawFloat(provider));
    }
    return spline;
}

void TovlinArnoldFuzz::readBackAllNodes()
{
    // The null universe is the renderer's default one, so call this while the FuzzUniverse of the
    // current input is still alive.
    AtNodeIterator *iterator = AiUniverseGetNodeIterator(nullptr, AI_NODE_ALL);
    while (AtNode *node = AiNodeIteratorGetNext(iterator))
    {
        readBack(node);
    }
    AiNodeIteratorDestroy(iterator);
    AiSceneWrite(nullptr, "/dev/null");
}

bool TovlinArnoldFuzz::writeSceneInput(const uint8_t *data, size_t size, const std::string &path)
{
    // Built with an explicit length, so zero bytes inside the input are kept and checked like the
    // rest.
    const std::string text(reinterpret_cast<const char *>(data), size);
    if (hasLongNumber(text))
    {
        // Returns before the file is opened, so a file from an earlier input keeps its old
        // contents. Callers should not load the path after false.
        return false;
    }
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the caller loads it. Binary mode writes the bytes without newline translation.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    return true;
}
