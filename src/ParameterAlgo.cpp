// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "TovlinArnold/ParameterAlgo.h"

#include "Arrays.h"
#include "MessageContexts.h"
#include "Motion.h"

#include "Tovlin/Exception.h"
#include "Tovlin/MessageHandler.h"
#include "Tovlin/SimpleTypedData.h"
#include "Tovlin/VectorTypedData.h"

#include <boost/format.hpp>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace TovlinArnold;

namespace
{

// Whether arrays share their data; the environment is read once, on first use.
std::atomic<bool> &shareArrays()
{
    // Initialising a function-local static is thread-safe, so concurrent first calls read the
    // environment once. Later changes to the variable have no effect; setArraySharing is the way
    // to change the flag after that.
    static std::atomic<bool> g_shareArrays = []
    {
        // Sharing is on by default. Just the exact text "0" turns it off: an unset variable, an
        // empty one or "false" leaves it on.
        const char *value = std::getenv("TOVLINARNOLD_SHARE_ARRAYS");
        return !(value && std::string(value) == "0");
    }();
    return g_shareArrays;
}

// One row of the table below. For a row with `array` set, `aiType` is the type of the elements and
// not AI_TYPE_ARRAY, which is also how ParameterType and setParameterInternal pass the pair
// around.
struct TypeMapping
{
    Tovlin::TypeId dataType;
    int aiType;
    bool array;
};

// The one table from data types to renderer types. Each vector type maps to the type of its elements, so the
// array rows also say which data holds the elements of a renderer array type in the renderer's own layout.
constexpr TypeMapping g_typeMappings[] = {
    {Tovlin::BoolDataTypeId, AI_TYPE_BOOLEAN, false},
    {Tovlin::IntDataTypeId, AI_TYPE_INT, false},
    {Tovlin::UIntDataTypeId, AI_TYPE_UINT, false},
    {Tovlin::FloatDataTypeId, AI_TYPE_FLOAT, false},
    {Tovlin::DoubleDataTypeId, AI_TYPE_FLOAT, false},
    {Tovlin::StringDataTypeId, AI_TYPE_STRING, false},
    {Tovlin::V2fDataTypeId, AI_TYPE_VECTOR2, false},
    {Tovlin::V2iDataTypeId, AI_TYPE_VECTOR2, false},
    {Tovlin::V3fDataTypeId, AI_TYPE_VECTOR, false},
    {Tovlin::V3iDataTypeId, AI_TYPE_VECTOR, false},
    {Tovlin::Color3fDataTypeId, AI_TYPE_RGB, false},
    {Tovlin::Color4fDataTypeId, AI_TYPE_RGBA, false},
    {Tovlin::M44fDataTypeId, AI_TYPE_MATRIX, false},
    {Tovlin::M44dDataTypeId, AI_TYPE_MATRIX, false},
    {Tovlin::BoolVectorDataTypeId, AI_TYPE_BOOLEAN, true},
    {Tovlin::IntVectorDataTypeId, AI_TYPE_INT, true},
    {Tovlin::UIntVectorDataTypeId, AI_TYPE_UINT, true},
    {Tovlin::FloatVectorDataTypeId, AI_TYPE_FLOAT, true},
    {Tovlin::StringVectorDataTypeId, AI_TYPE_STRING, true},
    {Tovlin::V2fVectorDataTypeId, AI_TYPE_VECTOR2, true},
    {Tovlin::V2fVectorDataBaseTypeId, AI_TYPE_VECTOR2, true},
    {Tovlin::V3fVectorDataTypeId, AI_TYPE_VECTOR, true},
    {Tovlin::V3fVectorDataBaseTypeId, AI_TYPE_VECTOR, true},
    {Tovlin::Color3fVectorDataTypeId, AI_TYPE_RGB, true},
    {Tovlin::Color4fVectorDataTypeId, AI_TYPE_RGBA, true},
    {Tovlin::M44fVectorDataTypeId, AI_TYPE_MATRIX, true},
};

// A linear search that returns a pointer into the constant table, so the result stays valid for
// the life of the program. Null means that the data type has no row, which parameterType turns
// into AI_TYPE_NONE.
const TypeMapping *findTypeMapping(Tovlin::TypeId dataType)
{
    const auto it =
        std::find_if(std::begin(g_typeMappings), std::end(g_typeMappings),
                     [dataType](const TypeMapping &mapping) { return mapping.dataType == dataType; });
    return it == std::end(g_typeMappings) ? nullptr : it;
}

// Single values stored as one element of the renderer type they map to, so that an explicit array type
// makes an array of one element from them (a matrix for "matrix", say). Doubles, integer vectors and double
// matrices need converting, and booleans and strings an element-by-element copy, so they are not here.
bool storesOneElement(const Tovlin::Data *data)
{
    // A type added here must already have a single-value row in the table, and its storage must
    // match that row's renderer type byte for byte, because dataToArray hands such data to
    // makeDataArray without converting it.
    switch (data->typeId())
    {
    case Tovlin::IntDataTypeId:
    case Tovlin::UIntDataTypeId:
    case Tovlin::FloatDataTypeId:
    case Tovlin::V2fDataTypeId:
    case Tovlin::V3fDataTypeId:
    case Tovlin::Color3fDataTypeId:
    case Tovlin::Color4fDataTypeId:
    case Tovlin::M44fDataTypeId:
        return true;
    default:
        return false;
    }
}

// Whether elements of the two types are stored alike: the same type, three floats (vectors and colours), or
// a 4-byte integer (signed or not).
bool sameElementLayout(int a, int b)
{
    const auto threeFloats = [](int type) { return type == AI_TYPE_VECTOR || type == AI_TYPE_RGB; };
    const auto integer = [](int type) { return type == AI_TYPE_INT || type == AI_TYPE_UINT; };
    return a == b || (threeFloats(a) && threeFloats(b)) || (integer(a) && integer(b));
}

// The element type of the array to build from `data`: `aiType`, or the data's own type when `aiType` is
// AI_TYPE_NONE. The data must be vector data whose elements are stored as elements of that type (the type the
// table maps it to, or one stored alike), or, for an explicit `aiType`, a single value stored as one such
// element. Anything else (unsupported data, float data for vectors, string data for floats, 2D vectors for
// vectors) gives AI_TYPE_NONE: its storage is never read as another layout.
int arrayElementType(const Tovlin::Data *data, int aiType)
{
    const ParameterAlgo::ParameterType own = ParameterAlgo::parameterType(data->typeId());
    // Single values are refused unless the caller names an array type: IntData with AI_TYPE_NONE
    // gives AI_TYPE_NONE, while IntData with AI_TYPE_INT goes on to the layout test. BoolData and
    // StringData are refused even with an explicit type, so a result of AI_TYPE_BOOLEAN or
    // AI_TYPE_STRING means vector data. The casts in dataToArray depend on that.
    if (!own.array && (aiType == AI_TYPE_NONE || !storesOneElement(data)))
    {
        return AI_TYPE_NONE;
    }
    if (aiType == AI_TYPE_NONE)
    {
        return own.type;
    }
    // The requested type wins over the data's own when the layouts agree: a V3f vector asked for
    // as AI_TYPE_RGB gives AI_TYPE_RGB, and asked for as AI_TYPE_FLOAT gives AI_TYPE_NONE.
    return sameElementLayout(own.type, aiType) ? aiType : AI_TYPE_NONE;
}

// For element types whose data is not stored in the renderer's layout (packed booleans, std::string). Null
// when the renderer cannot allocate the array.
template<typename Values, typename SetElement>
AtArray *arrayByElement(const Values &values, uint8_t type, SetElement setElement)
{
    const uint32_t count = Detail::elementCount(values.size());
    // One motion key: the arrays built here are static, and the motion form of dataToArray refuses
    // the types that come this way.
    AtArray *array = AiArrayAllocate(count, 1, type);
    if (!array)
    {
        return nullptr;
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        setElement(array, i, values[i]);
    }
    return array;
}

void warn(const char *context, const boost::format &message)
{
    Tovlin::msg(Tovlin::Msg::Warning, context, message);
}

void warnSetParameter(const boost::format &message)
{
    warn(Detail::Contexts::setParameter, message);
}

// Returns true when the caller must stop. Both setParameter forms call it before they touch
// `value`, since the steps after it ask the value for its type.
bool warnIfNull(const Tovlin::Data *value, AtString name)
{
    if (value)
    {
        return false;
    }
    warnSetParameter(boost::format("Null value for parameter \"%s\"") % name.c_str());
    return true;
}

// Names the node in warnings. A node without a name has an empty one, so the name of its node type
// is used instead and the message still says what was being written.
const char *nodeDescription(const AtNode *node)
{
    const char *name = AiNodeGetName(node);
    return *name ? name : AiNodeEntryGetName(AiNodeGetNodeEntry(node));
}

// Writes `value` with `write` when it is an instance of DataType; false when it is not.
template<typename DataType, typename Write>
bool writeIf(const Tovlin::Data *value, Write write)
{
    // The result says whether the type matched, not whether anything was written. That lets
    // setSingleValue chain calls with ||, where the first match ends the chain, and lets a `write`
    // that refuses a value report the reason itself without a second warning about the type.
    const DataType *data = Tovlin::runTimeCast<DataType>(value);
    if (!data)
    {
        return false;
    }
    write(data->readable());
    return true;
}

// Always returns false, so that it can stand as the last operand of a chain of writeIf calls and
// run just when none of them matched. ExpectedType serves the message alone.
template<typename ExpectedType>
bool warnUnsupportedValue(const Tovlin::Data *value, AtString name)
{
    warnSetParameter(boost::format("Unsupported value type \"%s\" for parameter \"%s\" (expected %s).") %
                     value->typeName() % name.c_str() % ExpectedType::staticTypeName());
    return false;
}

// The names of the enum parameter `name` of `node`, or null when the node type has no such parameter.
AtEnum enumValues(const AtNode *node, AtString name)
{
    // Looks at the parameters of the node type, so a user parameter of the same name is not found
    // and gives null.
    const AtParamEntry *parameter = AiNodeEntryLookUpParameter(AiNodeGetNodeEntry(node), name);
    return parameter ? AiParamGetEnum(parameter) : nullptr;
}

// A renderer enum is an array of texts that ends with a null pointer, so its length has to be
// counted. A null enum, as enumValues returns for an unknown parameter, counts as 0 and makes
// every index invalid.
size_t enumCount(AtEnum values)
{
    size_t count = 0;
    while (values && values[count])
    {
        ++count;
    }
    return count;
}

// True when the enum parameter `name` has the index `index`; warns otherwise.
bool enumHasIndex(const AtNode *node, AtString name, int index)
{
    const AtEnum values = enumValues(node, name);
    // Valid indices run from 0 to the count less one: with three values, 0 to 2 pass, and 3 and -1
    // warn. The sign is tested first because the cast would turn a negative index into a huge one.
    if (index >= 0 && static_cast<size_t>(index) < enumCount(values))
    {
        return true;
    }
    warnSetParameter(boost::format("Enum parameter \"%s\" on node \"%s\" has no value %i.") % name.c_str() %
                     nodeDescription(node) % index);
    return false;
}

// True when the enum parameter `name` has the value `text`; warns otherwise.
bool enumHasName(const AtNode *node, AtString name, const std::string &text)
{
    const AtEnum values = enumValues(node, name);
    for (size_t i = 0; values && values[i]; ++i)
    {
        // The comparison is exact, including case, and a null enum skips the loop and ends in the
        // warning.
        if (text == values[i])
        {
            return true;
        }
    }
    warnSetParameter(boost::format("Enum parameter \"%s\" on node \"%s\" has no value \"%s\".") %
                     name.c_str() % nodeDescription(node) % text);
    return false;
}

// Copies row to row and column to column, without transposing. The template serves both matrix
// types, and the elements of a double matrix are rounded to single precision.
template<typename T>
AtMatrix toAtMatrix(const Imath::Matrix44<T> &matrix)
{
    AtMatrix result;
    for (int row = 0; row < 4; ++row)
    {
        for (int column = 0; column < 4; ++column)
        {
            result[row][column] = static_cast<float>(matrix[row][column]);
        }
    }
    return result;
}

// `type` is the element type that the parameter needs. The value goes to the node if dataToArray
// can build an array of exactly that type; otherwise the parameter is left as it was and a warning
// names the data.
void setArrayValue(AtNode *node, AtString name, int type, const Tovlin::Data *value)
{
    AtArray *array = ParameterAlgo::dataToArray(value, type);
    if (!array)
    {
        warnSetParameter(
            boost::format("Unable to create array from data of type \"%s\" for parameter \"%s\"") %
            value->typeName() % name.c_str());
        return;
    }
    // The type is checked again because dataToArray takes AI_TYPE_NONE to mean the data's own
    // type, so the array it returns need not have the type passed in.
    if (AiArrayGetType(array) != type)
    {
        warnSetParameter(
            boost::format("Unable to create array of type %s from data of type \"%s\" for parameter \"%s\"") %
            AiParamGetTypeName(static_cast<uint8_t>(type)) % value->typeName() % name.c_str());
        // Until AiNodeSetArray takes it, the array belongs to this function, so leaving early has
        // to destroy it.
        AiArrayDestroy(array);
        return;
    }
    AiNodeSetArray(node, name, array);
}

// Each case tries the data types that the parameter type accepts, in order, and warns with the expected type
// when none matches.
void setSingleValue(AtNode *node, AtString name, int type, const Tovlin::Data *value)
{
    using namespace Tovlin;
    // The generic lambdas take the single, double and integer forms of a value and narrow to float
    // in one place, so each case below can offer several data types to the same setter.
    const auto setFloat = [&](auto v) { AiNodeSetFlt(node, name, static_cast<float>(v)); };
    const auto setVector = [&](const auto &v)
    { AiNodeSetVec(node, name, static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)); };
    const auto setVector2 = [&](const auto &v)
    { AiNodeSetVec2(node, name, static_cast<float>(v.x), static_cast<float>(v.y)); };
    const auto setMatrix = [&](const auto &m) { AiNodeSetMatrix(node, name, toAtMatrix(m)); };
    // The text goes through c_str(), so one with an embedded null character is cut there.
    const auto setString = [&](const std::string &s) { AiNodeSetStr(node, name, AtString(s.c_str())); };
    const auto setInt = [&](int v) { AiNodeSetInt(node, name, v); };
    // Enums are checked before they are written. A bad index or name warns in enumHasIndex or
    // enumHasName and leaves the parameter unchanged; writeIf still reports a match, so the
    // "unsupported value type" warning does not follow.
    const auto setEnumIndex = [&](int v)
    {
        if (enumHasIndex(node, name, v))
        {
            setInt(v);
        }
    };
    const auto setEnumName = [&](const std::string &v)
    {
        if (enumHasName(node, name, v))
        {
            setString(v);
        }
    };

    // The || chains are used for their control flow and their results are dropped: the operands
    // run from left to right until one returns true, and the closing warnUnsupportedValue is
    // reached when no data type fitted.
    switch (type)
    {
    case AI_TYPE_BYTE:
        writeIf<IntData>(value, [&](int v) { AiNodeSetByte(node, name, static_cast<uint8_t>(v)); }) ||
            warnUnsupportedValue<IntData>(value, name);
        break;
    case AI_TYPE_INT:
        writeIf<IntData>(value, setInt) || warnUnsupportedValue<IntData>(value, name);
        break;
    case AI_TYPE_UINT:
        // Signed data is accepted for an unsigned parameter, with negative values raised to 0: -5
        // is written as 0 and 7 as 7. Without the clamp, -5 would wrap round to a value above four
        // billion.
        writeIf<IntData>(value,
                         [&](int v) { AiNodeSetUInt(node, name, static_cast<unsigned>(std::max(v, 0))); }) ||
            writeIf<UIntData>(value, [&](unsigned v) { AiNodeSetUInt(node, name, v); }) ||
            warnUnsupportedValue<UIntData>(value, name);
        break;
    case AI_TYPE_BOOLEAN:
        writeIf<BoolData>(value, [&](bool v) { AiNodeSetBool(node, name, v); }) ||
            warnUnsupportedValue<BoolData>(value, name);
        break;
    case AI_TYPE_FLOAT:
        writeIf<DoubleData>(value, setFloat) || writeIf<FloatData>(value, setFloat) ||
            warnUnsupportedValue<FloatData>(value, name);
        break;
    case AI_TYPE_RGB:
        // Imath's Color3 derives from its three-component vector, so x, y and z are red, green and
        // blue. Color4 has members named r, g, b and a.
        writeIf<Color3fData>(value,
                             [&](const Imath::Color3f &c) { AiNodeSetRGB(node, name, c.x, c.y, c.z); }) ||
            warnUnsupportedValue<Color3fData>(value, name);
        break;
    case AI_TYPE_RGBA:
        writeIf<Color4fData>(value, [&](const Imath::Color4f &c)
                             { AiNodeSetRGBA(node, name, c.r, c.g, c.b, c.a); }) ||
            warnUnsupportedValue<Color4fData>(value, name);
        break;
    case AI_TYPE_VECTOR:
        writeIf<V3iData>(value, setVector) || writeIf<V3fData>(value, setVector) ||
            warnUnsupportedValue<V3fData>(value, name);
        break;
    case AI_TYPE_VECTOR2:
        writeIf<V2iData>(value, setVector2) || writeIf<V2fData>(value, setVector2) ||
            warnUnsupportedValue<V2fData>(value, name);
        break;
    case AI_TYPE_STRING:
        writeIf<StringData>(value, setString) || warnUnsupportedValue<StringData>(value, name);
        break;
    case AI_TYPE_MATRIX:
        writeIf<M44dData>(value, setMatrix) || writeIf<M44fData>(value, setMatrix) ||
            warnUnsupportedValue<M44fData>(value, name);
        break;
    case AI_TYPE_ENUM:
        // An enum can be set by index or by text. The warning names StringData as the expected
        // type, although an integer is accepted too.
        writeIf<IntData>(value, setEnumIndex) || writeIf<StringData>(value, setEnumName) ||
            warnUnsupportedValue<StringData>(value, name);
        break;
    default:
        warnSetParameter(
            boost::format("Arnold parameter \"%s\" on node \"%s\" has unsupported type \"%s\".") %
            name.c_str() % nodeDescription(node) % AiParamGetTypeName(static_cast<uint8_t>(type)));
        break;
    }
}

// Writes `value` to the parameter `name` of `type` (the element type when `array` is true).
void setParameterInternal(AtNode *node, AtString name, int type, bool array, const Tovlin::Data *value)
{
    if (array)
    {
        setArrayValue(node, name, type, value);
    }
    else
    {
        setSingleValue(node, name, type, value);
    }
}

// Builds the declaration that AiNodeDeclare parses: the word "constant", then "ARRAY " for arrays,
// then the renderer's own name for the type. `type` must be the element type when `array` is true,
// as parameterType returns it.
std::string userParameterDeclaration(int type, bool array)
{
    return std::string("constant ") + (array ? "ARRAY " : "") +
           AiParamGetTypeName(static_cast<uint8_t>(type));
}

// The count that AiArrayGetNumElements gives is for one motion key, so the loop covers the whole
// array just when there is a single key. arrayToData makes sure of that before it calls this.
template<typename DataType, typename GetElement>
Tovlin::DataPtr arrayToVectorData(const AtArray *array, GetElement getElement)
{
    typename DataType::Ptr result = new DataType;
    auto &values = result->writable();
    values.reserve(AiArrayGetNumElements(array));
    for (uint32_t i = 0; i < AiArrayGetNumElements(array); ++i)
    {
        values.push_back(getElement(array, i));
    }
    return result;
}

Tovlin::DataPtr arrayToData(const AtArray *array)
{
    using namespace Tovlin;
    // The vector data made here has no place for motion keys. An array of 3 elements and 2 keys
    // holds 6 values, and reading it by element would return the first 3 as if they were all, so
    // such arrays give null instead.
    if (!array || AiArrayGetNumKeys(array) > 1)
    {
        return nullptr;
    }
    switch (AiArrayGetType(array))
    {
    case AI_TYPE_INT:
        return arrayToVectorData<IntVectorData>(array, [](const AtArray *a, uint32_t i)
                                                { return AiArrayGetInt(a, i); });
    case AI_TYPE_UINT:
        return arrayToVectorData<UIntVectorData>(array, [](const AtArray *a, uint32_t i)
                                                 { return AiArrayGetUInt(a, i); });
    case AI_TYPE_BOOLEAN:
        return arrayToVectorData<BoolVectorData>(array, [](const AtArray *a, uint32_t i)
                                                 { return AiArrayGetBool(a, i); });
    case AI_TYPE_FLOAT:
        return arrayToVectorData<FloatVectorData>(array, [](const AtArray *a, uint32_t i)
                                                  { return AiArrayGetFlt(a, i); });
    case AI_TYPE_STRING:
        return arrayToVectorData<StringVectorData>(array, [](const AtArray *a, uint32_t i)
                                                   { return std::string(AiArrayGetStr(a, i).c_str()); });
    // Arrays of other element types, vectors, colours and matrices among them, are not read back
    // even though setParameter can write them. Null tells the caller so.
    default:
        return nullptr;
    }
}

// Reads a parameter as new data that the returned pointer owns. `type` is the parameter's own
// type, so arrays come in as AI_TYPE_ARRAY here, unlike in setParameterInternal, which takes the
// element type and a flag.
Tovlin::DataPtr getParameterInternal(const AtNode *node, AtString name, int type)
{
    using namespace Tovlin;
    switch (type)
    {
    case AI_TYPE_INT:
        return new IntData(AiNodeGetInt(node, name));
    case AI_TYPE_UINT:
        return new UIntData(AiNodeGetUInt(node, name));
    case AI_TYPE_BOOLEAN:
        return new BoolData(AiNodeGetBool(node, name));
    case AI_TYPE_FLOAT:
        return new FloatData(AiNodeGetFlt(node, name));
    case AI_TYPE_RGB:
    {
        const AtRGB c = AiNodeGetRGB(node, name);
        return new Color3fData(Imath::Color3f(c.r, c.g, c.b));
    }
    case AI_TYPE_RGBA:
    {
        const AtRGBA c = AiNodeGetRGBA(node, name);
        return new Color4fData(Imath::Color4f(c.r, c.g, c.b, c.a));
    }
    case AI_TYPE_VECTOR:
    {
        const AtVector v = AiNodeGetVec(node, name);
        return new V3fData(Imath::V3f(v.x, v.y, v.z));
    }
    case AI_TYPE_STRING:
        return new StringData(AiNodeGetStr(node, name).c_str());
    case AI_TYPE_ARRAY:
        return arrayToData(AiNodeGetArray(node, name));
    // Types without a case, such as 2D vectors, matrices and enums, give null. getParameters
    // reports that as a warning; the getParameter forms pass it on silently.
    default:
        return nullptr;
    }
}

} // namespace

// Looks the type up in the table, and is the form that the two below rest on. For an unsupported
// type, `array` is false and carries no meaning; test `type` for AI_TYPE_NONE first.
ParameterAlgo::ParameterType ParameterAlgo::parameterType(Tovlin::TypeId dataType)
{
    const TypeMapping *mapping = findTypeMapping(dataType);
    if (!mapping)
    {
        return ParameterType{AI_TYPE_NONE, false};
    }
    return ParameterType{mapping->aiType, mapping->array};
}

int ParameterAlgo::parameterType(Tovlin::TypeId dataType, bool &array)
{
    const ParameterType type = parameterType(dataType);
    // `array` is left untouched for an unsupported type, so a caller must initialise it or test
    // the result before reading it.
    if (type.type != AI_TYPE_NONE)
    {
        array = type.array;
    }
    return type.type;
}

// Dereferences `data` for its type, so it must not be null.
int ParameterAlgo::parameterType(const Tovlin::Data *data, bool &array)
{
    return parameterType(data->typeId(), array);
}

void ParameterAlgo::setArraySharing(bool share)
{
    // If this is the first use, shareArrays() reads the environment before the store, so the value
    // set here replaces the environment's and not the other way round. Relaxed order is enough:
    // the flag stands alone and no other data is published through it.
    shareArrays().store(share, std::memory_order_relaxed);
}

bool ParameterAlgo::arraySharing()
{
    return shareArrays().load(std::memory_order_relaxed);
}

// Null stands for every kind of refusal here: null data, data whose layout does not fit `aiType`,
// and, for booleans and strings, a failed allocation. setArrayValue turns it into one warning.
AtArray *ParameterAlgo::dataToArray(const Tovlin::Data *data, int aiType)
{
    if (!data)
    {
        return nullptr;
    }
    const int type = arrayElementType(data, aiType);
    switch (type)
    {
    case AI_TYPE_NONE:
        return nullptr;
    case AI_TYPE_BOOLEAN:
        // The static cast rests on arrayElementType: it returns AI_TYPE_BOOLEAN just for data that
        // the table maps to a boolean array, which is BoolVectorData alone. A second array row for
        // booleans or strings in the table would break this cast or the one below.
        return arrayByElement(static_cast<const Tovlin::BoolVectorData *>(data)->readable(), AI_TYPE_BOOLEAN,
                              [](AtArray *array, uint32_t i, bool value)
                              { AiArraySetBool(array, i, value); });
    case AI_TYPE_STRING:
        return arrayByElement(static_cast<const Tovlin::StringVectorData *>(data)->readable(), AI_TYPE_STRING,
                              [](AtArray *array, uint32_t i, const std::string &value)
                              { AiArraySetStr(array, i, AtString(value.c_str())); });
    default:
        // The other types are stored as the renderer stores them, so the data can be handed over
        // as it is. The address of `data` serves as a list of one sample, which lets the static
        // and motion forms share makeDataArray.
        return Detail::makeDataArray(&data, 1, static_cast<uint8_t>(type));
    }
}

// Builds one array with a motion key for each sample. Null means that there is nothing to build or
// that the type cannot be used; an exception means too many samples or samples that disagree with
// one another.
AtArray *ParameterAlgo::dataToArray(const std::vector<const Tovlin::Data *> &samples, int aiType)
{
    if (samples.empty())
    {
        return nullptr;
    }
    // Checked before any sample is dereferenced. One null sample is enough to give up on the whole
    // array, since every key needs its values.
    if (std::find(samples.begin(), samples.end(), nullptr) != samples.end())
    {
        return nullptr;
    }
    // Must come before the cast to uint8_t at the end: 257 samples would narrow to 1 there, and
    // the array would silently lose its other keys.
    Detail::ensureMotionKeyCount(samples.size(), Detail::Contexts::dataToArrayException);

    const Tovlin::Data *first = samples.front();
    // The first sample decides the type, and this test precedes the comparison of samples. An
    // unsupported first sample therefore gives null even when the others differ from it, and does
    // not throw.
    const int type = arrayElementType(first, aiType);
    // Booleans and strings are not stored in the renderer's layout, so their keys cannot be copied as blocks.
    if (type == AI_TYPE_NONE || type == AI_TYPE_BOOLEAN || type == AI_TYPE_STRING)
    {
        return nullptr;
    }

    const size_t count = Tovlin::size(first);
    // All keys of an array have the same element type and count, so the samples must match before
    // their storage is copied as blocks. The types have to be identical, not just stored alike:
    // V3f vectors followed by Color3f vectors throw.
    for (const Tovlin::Data *sample : samples)
    {
        if (sample->typeId() != first->typeId())
        {
            throw Tovlin::Exception(std::string(Detail::Contexts::dataToArrayException) +
                                    "Mismatched sample types.");
        }
        if (Tovlin::size(sample) != count)
        {
            throw Tovlin::Exception(std::string(Detail::Contexts::dataToArrayException) +
                                    "Mismatched sample lengths.");
        }
    }
    return Detail::makeDataArray(samples.data(), static_cast<uint8_t>(samples.size()),
                                 static_cast<uint8_t>(type));
}

void ParameterAlgo::setParameter(AtNode *node, const AtParamEntry *parameter, const Tovlin::Data *value)
{
    const AtString name = AiParamGetName(parameter);
    if (warnIfNull(value, name))
    {
        return;
    }

    int type = AiParamGetType(parameter);
    bool array = false;
    // For an array parameter the entry says just AI_TYPE_ARRAY. The element type is found in the
    // parameter's default array, and `type` holds that from here on.
    if (type == AI_TYPE_ARRAY)
    {
        type = AiArrayGetType(AiParamGetDefault(parameter)->ARRAY());
        array = true;
    }
    setParameterInternal(node, name, type, array, value);
}

void ParameterAlgo::setParameter(AtNode *node, AtString name, const Tovlin::Data *value)
{
    if (warnIfNull(value, name))
    {
        return;
    }

    // The node type's own parameters come first, so a user parameter is declared just for a name
    // that the node type does not have. For its own parameters the renderer's type decides what is
    // accepted; for the rest the type of the data does.
    if (const AtParamEntry *parameter = AiNodeEntryLookUpParameter(AiNodeGetNodeEntry(node), name))
    {
        setParameter(node, parameter, value);
        return;
    }

    // Resolved before anything is declared, so unsupported data leaves no empty parameter behind
    // on the node. DoubleData, for example, maps to AI_TYPE_FLOAT, is declared as a float and is
    // then narrowed by setSingleValue.
    const ParameterType type = parameterType(value->typeId());
    if (type.type == AI_TYPE_NONE)
    {
        warnSetParameter(boost::format("Unsupported data type \"%s\" for name \"%s\"") % value->typeName() %
                         name.c_str());
        return;
    }
    // An existing user parameter keeps its declaration, whatever its type; the renderer reports a mismatch.
    if (!AiNodeLookUpUserParameter(node, name) &&
        !AiNodeDeclare(node, name, userParameterDeclaration(type.type, type.array).c_str()))
    {
        return;
    }
    setParameterInternal(node, name, type.type, type.array, value);
}

void ParameterAlgo::setParameter(AtNode *node, const char *name, const Tovlin::Data *value)
{
    setParameter(node, AtString(name), value);
}

// Entries are written one by one. A null or unsupported value warns and is passed over, and the
// entries after it are still written.
void ParameterAlgo::setParameters(AtNode *node, const Tovlin::CompoundDataMap &values)
{
    for (const auto &[name, value] : values)
    {
        setParameter(node, name.c_str(), value.get());
    }
}

Tovlin::DataPtr ParameterAlgo::getParameter(AtNode *node, const AtParamEntry *parameter)
{
    return getParameterInternal(node, AiParamGetName(parameter), AiParamGetType(parameter));
}

Tovlin::DataPtr ParameterAlgo::getParameter(AtNode *node, const AtUserParamEntry *parameter)
{
    return getParameterInternal(node, AtString(AiUserParamGetName(parameter)), AiUserParamGetType(parameter));
}

// Searches in the same order as setParameter: the node type's parameters, then the user
// parameters. Null means either that the name is unknown or that the type cannot be read back.
Tovlin::DataPtr ParameterAlgo::getParameter(AtNode *node, AtString name)
{
    if (const AtParamEntry *parameter = AiNodeEntryLookUpParameter(AiNodeGetNodeEntry(node), name))
    {
        return getParameter(node, parameter);
    }
    if (const AtUserParamEntry *parameter = AiNodeLookUpUserParameter(node, name))
    {
        return getParameter(node, parameter);
    }
    return nullptr;
}

Tovlin::DataPtr ParameterAlgo::getParameter(AtNode *node, const char *name)
{
    return getParameter(node, AtString(name));
}

// Collects the user parameters alone, not those of the node type. `values` is not cleared: entries
// with other names stay, and one with the same name is replaced.
void ParameterAlgo::getParameters(AtNode *node, Tovlin::CompoundDataMap &values)
{
    AtUserParamIterator *iterator = AiNodeGetUserParamIterator(node);
    while (const AtUserParamEntry *parameter = AiUserParamIteratorGetNext(iterator))
    {
        const char *name = AiUserParamGetName(parameter);
        if (Tovlin::DataPtr value = getParameter(node, parameter))
        {
            values[Tovlin::InternedString(name)] = value;
        }
        else
        {
            // One parameter that cannot be read does not stop the rest. It is left out of
            // `values`, where an entry from before the call keeps its old value.
            warn(Detail::Contexts::getParameters,
                 boost::format("Unable to convert user parameter \"%s\"") % name);
        }
    }
    // The iterator belongs to the caller of AiNodeGetUserParamIterator, so it has to be destroyed
    // here once the loop has run out of parameters.
    AiUserParamIteratorDestroy(iterator);
}
