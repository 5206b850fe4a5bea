// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "ai_msg.h"
#include "ai_nodes.h"

#include "UniverseImpl.h"

#include <string>
#include <type_traits>

namespace
{

using AiInternal::Value;

// A parameter of a node, built-in or user, as the setters and getters see it.
struct ParamRef
{
    // The declared type, which may differ from the type a caller reads or writes with, as for an
    // enum set by name.
    uint8_t type = AI_TYPE_NONE;
    // Matters when type is AI_TYPE_ARRAY: the type the array's elements were declared with.
    uint8_t elementType = AI_TYPE_NONE;
    // Filled in for built-in parameters and left null for user ones.
    const std::vector<AtString> *enumNames = nullptr;
    // Points into the node, so a write through it changes the node directly.
    Value *value = nullptr;
    // Null for a built-in parameter; otherwise the setters use it to mark the user parameter as
    // set.
    AtUserParamEntry *user = nullptr;
    // Writing the name also has to go through renameNode, so the setters need to recognise it.
    bool isName = false;
};

bool findParam(const AtNode *node, AtString param, ParamRef &ref)
{
    // Built-in parameters are searched first, so they win over a user parameter of the same name.
    auto it = node->entry->paramIndices.find(param);
    if (it != node->entry->paramIndices.end())
    {
        const AtParamEntry &entry = *node->entry->params[size_t(it->second)];
        ref.type = entry.type;
        ref.elementType = entry.elementType();
        ref.enumNames = &entry.enumNames;
        // Getters and setters share this lookup, hence the cast from a const node. Callers that
        // hold a const node must only read through the pointer.
        ref.value = const_cast<Value *>(&node->values[size_t(it->second)]);
        // newNodeEntry adds "name" before anything else, so index 0 is the name in every entry it
        // makes.
        ref.isName = it->second == 0;
        return true;
    }
    if (AtUserParamEntry *user = node->findUserParam(param))
    {
        ref.type = user->type;
        ref.elementType = user->arrayType;
        ref.value = &user->value;
        ref.user = user;
        return true;
    }
    return false;
}

std::string describe(const AtNode *node)
{
    // Gives text such as: node "key" of type "quad_light", or: unnamed node of type "quad_light".
    // The node must already have been accepted by universeOfNode, since its entry and values are
    // read here.
    const AtString name = node->name();
    const std::string type = std::string("of type \"") + node->entry->name.c_str() + "\"";
    return name.empty() ? "unnamed node " + type : std::string("node \"") + name.c_str() + "\" " + type;
}

std::string typeLabel(uint8_t type, uint8_t elementType)
{
    if (type == AI_TYPE_ARRAY)
    {
        return std::string("ARRAY ") + AiParamGetTypeName(elementType);
    }
    return AiParamGetTypeName(type);
}

// Finds `param` on a usable node and gives the node's universe; null after reporting why it cannot.
AtUniverse *resolve(const char *function, const AtNode *node, AtString param, ParamRef &ref)
{
    // universeOfNode has to accept the node before findParam reads its entry. When it gives null,
    // that null is passed on without the parameter message.
    AtUniverse *universe = AiInternal::universeOfNode(function, node);
    if (universe && !findParam(node, param, ref))
    {
        AiMsgError("%s: %s has no parameter \"%s\"", function, describe(node).c_str(), param.c_str());
        return nullptr;
    }
    return universe;
}

// Whether a single value of `given` type reads or writes a parameter of `declared` type.
bool accepts(uint8_t declared, uint8_t given)
{
    // The same table serves reading and writing. An enum can be accessed as an index or a name and
    // a node as a plain pointer, but there are no numeric conversions: an INT parameter refuses a
    // FLOAT or UINT access. The single-value functions never pass AI_TYPE_ARRAY, so array
    // parameters refuse them.
    return declared == given ||
           (declared == AI_TYPE_ENUM && (given == AI_TYPE_INT || given == AI_TYPE_STRING)) ||
           (declared == AI_TYPE_NODE && given == AI_TYPE_POINTER);
}

bool checkAccess(const char *function, const AtNode *node, AtString param, const ParamRef &ref, uint8_t given)
{
    if (!accepts(ref.type, given))
    {
        // The message gives the declared type; the type that was tried shows in the function's
        // name.
        AiMsgError("%s: parameter \"%s\" of %s has type %s", function, param.c_str(), describe(node).c_str(),
                   typeLabel(ref.type, ref.elementType).c_str());
        return false;
    }
    return true;
}

// The enum index for a value given as an index or a name; -1 after reporting an invalid one.
int enumIndex(const char *function, const AtNode *node, AtString param, const ParamRef &ref, uint8_t given,
              const void *data)
{
    // The pointer is followed without a test, so ref must describe an enum that has names.
    const std::vector<AtString> &names = *ref.enumNames;
    if (given == AI_TYPE_INT)
    {
        // data is untyped, so the value is copied out by memcpy rather than read through a cast
        // pointer.
        int index;
        std::memcpy(&index, data, sizeof(index));
        // The sign is tested before the cast. With three names, 0 to 2 pass, while 3 and -1 are
        // reported.
        if (index >= 0 && size_t(index) < names.size())
        {
            return index;
        }
        AiMsgError("%s: index %d out of range for enum parameter \"%s\" of %s (%d values)", function, index,
                   param.c_str(), describe(node).c_str(), int(names.size()));
        return -1;
    }
    // accepts lets an enum through as INT, STRING or ENUM, and the callers pass the first two, so
    // what remains here is a name.
    AtString name;
    std::memcpy(&name, data, sizeof(name));
    for (size_t i = 0; i < names.size(); ++i)
    {
        if (names[i] == name)
        {
            return int(i);
        }
    }
    AiMsgError("%s: enum parameter \"%s\" of %s has no value \"%s\"", function, param.c_str(),
               describe(node).c_str(), name.c_str());
    return -1;
}

// Whether a NODE parameter may take `data`, a pointer: null or a node of the universe.
bool checkNodeValue(const char *function, const AtUniverse &universe, const AtNode *node, AtString param,
                    const void *data)
{
    // data is the address of the pointer, not the pointer itself. The pointer is looked up in
    // nodeSet and never followed, so an address that is no node is reported rather than read.
    const void *value;
    std::memcpy(&value, data, sizeof(value));
    if (value && !universe.nodeSet.contains(value))
    {
        AiMsgError("%s: parameter \"%s\" of %s has type NODE and %p is not a node of the universe", function,
                   param.c_str(), describe(node).c_str(), value);
        return false;
    }
    return true;
}

// Writes a single value of type `given` from `data`, replacing any motion keys.
void setSingle(const char *function, AtNode *node, AtString param, uint8_t given, const void *data)
{
    AiInternal::UniverseReadLock readLock;
    ParamRef ref;
    AtUniverse *universe = resolve(function, node, param, ref);
    // Tests run from cheap and general to specific, and each relies on the one before: ref is
    // filled in by resolve, and data may be read as a pointer once checkAccess has accepted the
    // type. Nothing is written until they all pass.
    if (!universe || !checkAccess(function, node, param, ref, given) ||
        (ref.type == AI_TYPE_NODE && !checkNodeValue(function, *universe, node, param, data)))
    {
        return;
    }
    if (ref.type == AI_TYPE_ENUM)
    {
        // The index is worked out before the write, so an invalid index or name leaves the old
        // value in place.
        const int index = enumIndex(function, node, param, ref, given, data);
        if (index < 0)
        {
            return;
        }
        std::memcpy(ref.value->scalar, &index, sizeof(index));
    }
    else if (ref.isName)
    {
        // The old name must be saved before it is overwritten, because renameNode needs both names
        // to update the universe.
        const AtString oldName = node->name();
        std::memcpy(ref.value->scalar, data, sizeof(AtString));
        AiInternal::renameNode(*universe, node, oldName, node->name());
    }
    else
    {
        // address picks the storage that suits the declared type. The size comes from the given
        // type, which here equals the declared one or is a pointer written to a NODE parameter.
        std::memcpy(ref.value->address(ref.type), data, AiInternal::scalarSize(given));
    }
    // getSingle prefers the array when there is one, so leaving the old keys would hide the value
    // just written.
    ref.value->array.reset();
    if (ref.user)
    {
        ref.user->set = true;
    }
}

// Reads a single value of type `given`: key 0 of motion keys, an enum's index or name.
template<typename T>
T getSingle(const char *function, const AtNode *node, AtString param, uint8_t given)
{
    AiInternal::UniverseReadLock readLock;
    // Returned unchanged when the node, the parameter or the type is refused, so a failed read
    // gives a value-initialised T.
    T result{};
    ParamRef ref;
    if (!resolve(function, node, param, ref) || !checkAccess(function, node, param, ref, given))
    {
        return result;
    }
    // Motion keys take precedence over the single value. checkArrayFits admits one element per key
    // here, so element 0 is that element at the first key.
    const void *source = ref.value->array ? ref.value->array->element(0) : ref.value->address(ref.type);
    // Storage holds the index, so source is redirected to the name it selects: index 1 of {"a",
    // "b"} reads as "b". The copy below then takes an AtString.
    if (ref.type == AI_TYPE_ENUM && given == AI_TYPE_STRING)
    {
        int index;
        std::memcpy(&index, source, sizeof(index));
        source = &(*ref.enumNames)[size_t(index)];
    }
    // A bool whose byte is neither 0 nor 1 must not be copied as a bool. Comparing the raw byte
    // with zero turns a stored 2 into true.
    if constexpr (std::is_same_v<T, bool>)
    {
        // Motion keys copied in from host data may hold any byte.
        result = *static_cast<const unsigned char *>(source) != 0;
    }
    else
    {
        std::memcpy(&result, source, sizeof(T));
    }
    return result;
}

// Whether `array` may be stored in the parameter; reports why not.
bool checkArrayFits(const AtNode *node, AtString param, const ParamRef &ref, const AtArray &array)
{
    bool fits = false;
    if (ref.type == AI_TYPE_ARRAY)
    {
        // An array parameter without a declared element type takes no array at all.
        fits = ref.elementType != AI_TYPE_NONE &&
               AiInternal::compatibleElementTypes(ref.elementType, array.type);
    }
    else
    {
        // A parameter of a single type takes an array as motion keys: one element with any number
        // of keys. For a VECTOR parameter, 1 element with 3 keys fits and 2 elements do not. The
        // name and enums cannot have keys.
        fits = !ref.isName && ref.type != AI_TYPE_ENUM && array.nelements == 1 &&
               AiInternal::compatibleElementTypes(ref.type, array.type);
    }
    if (!fits)
    {
        AiMsgError(
            "AiNodeSetArray: parameter \"%s\" of %s has type %s and cannot take an array of %u %s elements "
            "and %u keys",
            param.c_str(), describe(node).c_str(), typeLabel(ref.type, ref.elementType).c_str(),
            array.nelements, AiParamGetTypeName(array.type), unsigned(array.nkeys));
    }
    return fits;
}

// Whether the values of `array` may be stored under the parameter: nodes of the universe (or null)
// for NODE, no negative value for UINT; reports the first value that may not.
bool checkArrayValues(const AtUniverse &universe, const AtNode *node, AtString param, const ParamRef &ref,
                      const AtArray &array)
{
    // For an array parameter the element type decides which values are allowed, for a single one
    // its own type.
    const uint8_t declared = ref.type == AI_TYPE_ARRAY ? ref.elementType : ref.type;
    const std::string label = typeLabel(ref.type, ref.elementType);
    if (declared == AI_TYPE_NODE)
    {
        const size_t i = AiInternal::firstNonNode(universe, array);
        // An index equal to the total means that no offending element was found.
        if (i < array.totalElements())
        {
            const void *value;
            std::memcpy(&value, array.element(i), sizeof(value));
            AiMsgError(
                "AiNodeSetArray: parameter \"%s\" of %s has type %s and element %zu (%p) is not a node of "
                "the universe",
                param.c_str(), describe(node).c_str(), label.c_str(), i, value);
            return false;
        }
    }
    // The scan is skipped for arrays flagged nonNegative, the flag arrays get when stored under a
    // UINT parameter. Arrays of types other than INT need no scan for negative values.
    if (declared == AI_TYPE_UINT && array.type == AI_TYPE_INT && !array.nonNegative)
    {
        const size_t i = AiInternal::firstNegative(array);
        if (i < array.totalElements())
        {
            int value;
            std::memcpy(&value, array.element(i), sizeof(value));
            AiMsgError(
                "AiNodeSetArray: parameter \"%s\" of %s has type %s and cannot take the negative value %d "
                "(element %zu)",
                param.c_str(), describe(node).c_str(), label.c_str(), value, i);
            return false;
        }
    }
    return true;
}

} // namespace

namespace AiInternal
{

std::unique_ptr<AtNode> newNode(const AtNodeEntry *entry, AtString name, const AtNode *parent)
{
    auto node = std::make_unique<AtNode>();
    node->entry = entry;
    node->parent = parent;
    // Values are added in the order of the entry's parameters, because paramIndices is used to
    // index both vectors.
    node->values.reserve(entry->params.size());
    for (const auto &param : entry->params)
    {
        // Each node gets its own copy, so changing a value on one node leaves the entry's default
        // and other nodes alone.
        node->values.push_back(copyValue(param->defaultValue));
        if (node->values.back().array)
        {
            // Gives default arrays the same flag AiNodeSetArray gives to the arrays it stores.
            node->values.back().array->nonNegative =
                param->type == AI_TYPE_UINT || param->elementType() == AI_TYPE_UINT;
        }
    }
    // Replaces the empty default of "name", which newNodeEntry put at index 0. The entry therefore
    // needs at least that parameter.
    std::memcpy(node->values[0].scalar, &name, sizeof(name));
    return node;
}

} // namespace AiInternal

const char *AiNodeGetName(const AtNode *node)
{
    // Taken before the node is looked up and held until the return, so the check and the read
    // happen under one lock.
    AiInternal::UniverseReadLock readLock;
    return AiInternal::universeOfNode("AiNodeGetName", node) ? node->name().c_str() : "";
}

const AtNodeEntry *AiNodeGetNodeEntry(const AtNode *node)
{
    AiInternal::UniverseReadLock readLock;
    return AiInternal::universeOfNode("AiNodeGetNodeEntry", node) ? node->entry : nullptr;
}

AtNode *AiNodeGetParent(const AtNode *node)
{
    AiInternal::UniverseReadLock readLock;
    // The node keeps its parent as const; the cast is there for the public signature.
    return AiInternal::universeOfNode("AiNodeGetParent", node) ? const_cast<AtNode *>(node->parent) : nullptr;
}

void AiNodeSetByte(AtNode *node, const AtString param, uint8_t value)
{
    setSingle("AiNodeSetByte", node, param, AI_TYPE_BYTE, &value);
}

void AiNodeSetInt(AtNode *node, const AtString param, int value)
{
    // Also sets an enum parameter by index.
    setSingle("AiNodeSetInt", node, param, AI_TYPE_INT, &value);
}

void AiNodeSetUInt(AtNode *node, const AtString param, unsigned value)
{
    setSingle("AiNodeSetUInt", node, param, AI_TYPE_UINT, &value);
}

void AiNodeSetBool(AtNode *node, const AtString param, bool value)
{
    setSingle("AiNodeSetBool", node, param, AI_TYPE_BOOLEAN, &value);
}

void AiNodeSetFlt(AtNode *node, const AtString param, float value)
{
    setSingle("AiNodeSetFlt", node, param, AI_TYPE_FLOAT, &value);
}

void AiNodeSetRGB(AtNode *node, const AtString param, float r, float g, float b)
{
    // The components are gathered into one object so that setSingle can copy them as a block.
    const AtRGB value(r, g, b);
    setSingle("AiNodeSetRGB", node, param, AI_TYPE_RGB, &value);
}

void AiNodeSetRGBA(AtNode *node, const AtString param, float r, float g, float b, float a)
{
    const AtRGBA value(r, g, b, a);
    setSingle("AiNodeSetRGBA", node, param, AI_TYPE_RGBA, &value);
}

void AiNodeSetVec(AtNode *node, const AtString param, float x, float y, float z)
{
    const AtVector value(x, y, z);
    setSingle("AiNodeSetVec", node, param, AI_TYPE_VECTOR, &value);
}

void AiNodeSetVec2(AtNode *node, const AtString param, float x, float y)
{
    const AtVector2 value(x, y);
    setSingle("AiNodeSetVec2", node, param, AI_TYPE_VECTOR2, &value);
}

void AiNodeSetStr(AtNode *node, const AtString param, const AtString value)
{
    // Also sets an enum parameter by name, and renames the node when the parameter is "name".
    setSingle("AiNodeSetStr", node, param, AI_TYPE_STRING, &value);
}

void AiNodeSetMatrix(AtNode *node, const AtString param, AtMatrix value)
{
    setSingle("AiNodeSetMatrix", node, param, AI_TYPE_MATRIX, &value);
}

void AiNodeSetPtr(AtNode *node, const AtString param, void *value)
{
    // Passes the address of the pointer, as checkNodeValue expects. A NODE parameter takes null or
    // a node of the same universe.
    setSingle("AiNodeSetPtr", node, param, AI_TYPE_POINTER, &value);
}

void AiNodeSetArray(AtNode *node, const AtString param, AtArray *array)
{
    if (!array)
    {
        // The node has not been checked at this point, so the message names just the parameter.
        AiMsgError("AiNodeSetArray: null array for parameter \"%s\"", param.c_str());
        return;
    }
    // An array that has an owner is refused before adoption and left untouched.
    if (array->owned)
    {
        AiMsgError("AiNodeSetArray: the array for parameter \"%s\" already belongs to a node", param.c_str());
        return;
    }
    // From here the array belongs to this function, so a rejected one is released on return and
    // the caller must not use it again. Declared before the lock, it is destroyed after the lock
    // is released.
    AiInternal::ArrayPtr owned = AiInternal::adoptArray(array);
    AiInternal::UniverseReadLock readLock;
    ParamRef ref;
    AtUniverse *universe = resolve("AiNodeSetArray", node, param, ref);
    // Fit is tested before values, so that the scan of the elements is not spent on an array of
    // the wrong shape or type.
    if (!universe || !checkArrayFits(node, param, ref, *array) ||
        !checkArrayValues(*universe, node, param, ref, *array))
    {
        return;
    }
    const uint8_t declared = ref.type == AI_TYPE_ARRAY ? ref.elementType : ref.type;
    // Set after checkArrayValues has run; set earlier, it would make that check skip its search
    // for negative values.
    owned->nonNegative = declared == AI_TYPE_UINT;
    // Replaces and releases any earlier array of this parameter. The single value stays in storage
    // but is no longer read while the array is there.
    ref.value->array = std::move(owned);
    if (ref.user)
    {
        ref.user->set = true;
    }
}

uint8_t AiNodeGetByte(const AtNode *node, const AtString param)
{
    return getSingle<uint8_t>("AiNodeGetByte", node, param, AI_TYPE_BYTE);
}

int AiNodeGetInt(const AtNode *node, const AtString param)
{
    // For an enum parameter this gives the index.
    return getSingle<int>("AiNodeGetInt", node, param, AI_TYPE_INT);
}

unsigned AiNodeGetUInt(const AtNode *node, const AtString param)
{
    return getSingle<unsigned>("AiNodeGetUInt", node, param, AI_TYPE_UINT);
}

bool AiNodeGetBool(const AtNode *node, const AtString param)
{
    return getSingle<bool>("AiNodeGetBool", node, param, AI_TYPE_BOOLEAN);
}

float AiNodeGetFlt(const AtNode *node, const AtString param)
{
    return getSingle<float>("AiNodeGetFlt", node, param, AI_TYPE_FLOAT);
}

AtRGB AiNodeGetRGB(const AtNode *node, const AtString param)
{
    return getSingle<AtRGB>("AiNodeGetRGB", node, param, AI_TYPE_RGB);
}

AtRGBA AiNodeGetRGBA(const AtNode *node, const AtString param)
{
    return getSingle<AtRGBA>("AiNodeGetRGBA", node, param, AI_TYPE_RGBA);
}

AtVector AiNodeGetVec(const AtNode *node, const AtString param)
{
    return getSingle<AtVector>("AiNodeGetVec", node, param, AI_TYPE_VECTOR);
}

AtVector2 AiNodeGetVec2(const AtNode *node, const AtString param)
{
    return getSingle<AtVector2>("AiNodeGetVec2", node, param, AI_TYPE_VECTOR2);
}

AtString AiNodeGetStr(const AtNode *node, const AtString param)
{
    // For an enum parameter this gives the name of the current value.
    return getSingle<AtString>("AiNodeGetStr", node, param, AI_TYPE_STRING);
}

AtMatrix AiNodeGetMatrix(const AtNode *node, const AtString param)
{
    return getSingle<AtMatrix>("AiNodeGetMatrix", node, param, AI_TYPE_MATRIX);
}

void *AiNodeGetPtr(const AtNode *node, const AtString param)
{
    // Also reads NODE parameters, which store a pointer.
    return getSingle<void *>("AiNodeGetPtr", node, param, AI_TYPE_POINTER);
}

AtArray *AiNodeGetArray(const AtNode *node, const AtString param)
{
    AiInternal::UniverseReadLock readLock;
    ParamRef ref;
    if (!resolve("AiNodeGetArray", node, param, ref))
    {
        return nullptr;
    }
    // Null when the parameter holds a single value without motion keys. The array still belongs to
    // the node, and the next successful set of this parameter releases it, so callers must neither
    // destroy it nor keep it past that.
    return ref.value->array.get();
}
