// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "ai_arrays.h"
#include "ai_msg.h"

#include "ArrayImpl.h"
#include "UniverseImpl.h"

#include <algorithm>
#include <new>
#include <string>
#include <type_traits>

namespace
{

// Creates, copies, shares, reads and writes the renderer's keyed arrays, whose elements lie either
// in an array's own storage or in buffers lent by the host. Creation passes through a shape check,
// and out-of-memory is turned into a message and a null result. Single-element access goes through
// elementFor(), which checks the array, its type and the index. Writers check the new values
// first, then call takeOwnStorage() on a shared array, and only then copy bytes in, so a refused
// write leaves the array as it was. Arrays held by nodes carry flags that restrict destruction and
// negative values.
bool isIntegerType(uint8_t type)
{
    return type == AI_TYPE_INT || type == AI_TYPE_UINT;
}

bool checkShape(const char *function, uint8_t nkeys, uint8_t type)
{
    // Nothing is allocated before this test, and a shared array is refused here before the host's
    // buffers are looked at.
    if (nkeys == 0)
    {
        AiMsgError("%s: an array needs at least one key", function);
        return false;
    }
    if (!AiInternal::isArrayType(type))
    {
        AiMsgError("%s: arrays cannot hold elements of type %s", function, AiParamGetTypeName(type));
        return false;
    }
    return true;
}

void reportOutOfMemory(const char *function, uint32_t nelements, uint8_t nkeys)
{
    AiMsgError("%s: out of memory for %u elements of %u keys", function, nelements, unsigned(nkeys));
}

/// Sizes `array`'s own storage for all its elements, left uninitialised; may throw std::bad_alloc.
void allocateStorage(AtArray &array)
{
    // For example, 5 elements of 12 bytes with 2 keys need 5 * 2 * 12 = 120 bytes. An array of
    // type NONE has elements of size 0, so it gets no bytes whatever its element count.
    array.bytes.resize(array.totalElements() * array.elementSize());
    // Set after the resize, which may move the block; readers go through data rather than bytes.
    array.data = array.bytes.data();
}

/// A new array; its elements are zeros when `zeroed`, else uninitialised for the caller to fill.
AtArray *allocate(const char *function, uint32_t nelements, uint8_t nkeys, uint8_t type, bool zeroed)
{
    if (!checkShape(function, nkeys, type))
    {
        return nullptr;
    }
    try
    {
        // Held by a unique_ptr so that the half-built array is freed when allocateStorage()
        // throws.
        std::unique_ptr<AtArray> array(new AtArray);
        array->type = type;
        array->nkeys = nkeys;
        array->nelements = nelements;
        allocateStorage(*array);
        // The storage allocator leaves new bytes uninitialised, so zeros have to be written
        // explicitly. An empty vector may give a null pointer, which memset must not receive.
        if (zeroed && !array->bytes.empty())
        {
            std::memset(array->bytes.data(), 0, array->bytes.size());
        }
        return array.release();
    }
    catch (const std::bad_alloc &)
    {
        reportOutOfMemory(function, nelements, nkeys);
        return nullptr;
    }
}

/// Copies every key of `from` into `to`, keys one after another.
void copyKeys(const AtArray &from, unsigned char *to)
{
    // A key size of 0 skips the loop, so neither pointer is used for an empty array. Reading
    // through keyData() lets the same loop serve own storage, consecutive host buffers and
    // scattered ones.
    const size_t keyBytes = size_t(from.nelements) * from.elementSize();
    for (size_t key = 0; keyBytes && key < from.nkeys; ++key)
    {
        std::memcpy(to + key * keyBytes, from.keyData(key), keyBytes);
    }
}

/// A new array of the caller's with the elements of `array` in storage of its own; null on failure.
AtArray *copyOf(const char *function, const AtArray &array)
{
    // Only the shape and the elements are carried over: owned and nonNegative keep their defaults,
    // so the copy is the caller's to destroy even when the original belongs to a node.
    AtArray *copy = allocate(function, array.nelements, array.nkeys, array.type, false);
    if (copy)
    {
        copyKeys(array, copy->bytes.data());
    }
    return copy;
}

/// Whether the 32-bit value `bits`, written through the accessor of type `given`, would store a
/// negative value under UINT: into a UINT array, or into an INT array that a UINT parameter holds.
bool storesNegative(const AtArray &array, uint8_t given, const void *bits)
{
    // The bits are judged as a signed int whichever accessor wrote them. Writing 4294967295 as
    // UINT is fine for a UINT array, but in an INT array held by a UINT parameter the same bits
    // read back as -1 and are refused. Writing -1 as INT is refused by both.
    int value;
    std::memcpy(&value, bits, sizeof(value));
    return value < 0 && ((array.type == AI_TYPE_UINT && given == AI_TYPE_INT) ||
                         (array.type == AI_TYPE_INT && array.nonNegative));
}

/// The caller's source position as a message prefix, or nothing when there is none.
std::string where(const char *file, int line)
{
    return file ? "[" + std::string(file) + ":" + std::to_string(line) + "] " : std::string();
}

/// Whether a value may be written into `array`: a non-negative value where UINT values belong, and
/// a node of the active universe (or null) into a NODE array. Reports why not.
bool checkElementValue(const char *function, const AtArray &array, uint8_t given, const void *value,
                       const char *file, int line)
{
    // Both types must be integers before the value is read as 32 bits; pointer values go on to the
    // node test below.
    if (isIntegerType(given) && isIntegerType(array.type) && storesNegative(array, given, value))
    {
        int negative;
        std::memcpy(&negative, value, sizeof(negative));
        AiMsgError("%s%s: the array holds UINT values and cannot take the negative value %d",
                   where(file, line).c_str(), function, negative);
        return false;
    }
    if (array.type != AI_TYPE_NODE)
    {
        return true;
    }
    const void *node;
    std::memcpy(&node, value, sizeof(node));
    if (!node)
    {
        return true;
    }
    // Held until the function returns, so that finding the active universe and searching its node
    // set happen under one lock.
    AiInternal::UniverseReadLock readLock;
    const AtUniverse *universe = AiInternal::activeUniverse(function);
    if (universe && !universe->nodeSet.contains(node))
    {
        AiMsgError("%s%s: %p is not a node of the universe", where(file, line).c_str(), function, node);
    }
    // Without an active universe the answer is false, so only null can be stored in a NODE array
    // then.
    return universe && universe->nodeSet.contains(node);
}

// The element `i` of `array` for an accessor of `type`, or null after reporting why there is none.
template<typename ArrayType>
auto elementFor(const char *function, ArrayType *array, uint32_t i, uint8_t type, const char *file, int line)
    -> decltype(array->element(0))
{
    if (!array)
    {
        AiMsgError("[%s:%d] %s: null array", file ? file : "?", line, function);
        return nullptr;
    }
    // INT and UINT accessors are interchangeable because both move the same 32 bits. The pointer
    // accessor also serves NODE arrays; setElement() then has the node checked.
    const bool typeMatches = array->type == type || (isIntegerType(type) && isIntegerType(array->type)) ||
                             (type == AI_TYPE_POINTER && array->type == AI_TYPE_NODE);
    if (!typeMatches)
    {
        AiMsgError("[%s:%d] %s: array of type %s", file ? file : "?", line, function,
                   AiParamGetTypeName(array->type));
        return nullptr;
    }
    // The index runs over all keys: with 4 elements and 3 keys, 0 to 11 are valid and 4 is the
    // first element of key 1.
    if (i >= array->totalElements())
    {
        AiMsgError("[%s:%d] %s: index %u out of range (%u elements, %u keys)", file ? file : "?", line,
                   function, i, array->nelements, unsigned(array->nkeys));
        return nullptr;
    }
    return array->element(i);
}

// Writes one element in the order check, detach, write. The value is checked before
// takeOwnStorage(), so a refused value does not cost a shared array its host buffers.
template<typename T>
bool setElement(const char *function, AtArray *array, uint32_t i, uint8_t type, const T &value,
                const char *file, int line)
{
    const AtArray *readable = array;
    const unsigned char *element = elementFor(function, readable, i, type, file, line);
    if (!element || ((type == AI_TYPE_INT || type == AI_TYPE_UINT || type == AI_TYPE_POINTER) &&
                     !checkElementValue(function, *array, type, &value, file, line)))
    {
        return false;
    }
    if (array->shared)
    {
        if (!array->takeOwnStorage(function))
        {
            return false;
        }
        // The earlier pointer led into the host's buffers, which takeOwnStorage() has just
        // released, so the element has to be located again in the new storage.
        element = array->element(i);
    }
    // The array's own storage, which is writable.
    std::memcpy(const_cast<unsigned char *>(element), &value, sizeof(T));
    return true;
}

// Returns a zero value (false, null or the empty string, by type) when elementFor() finds no
// element, so callers cannot tell a failed read from a stored zero except by the message.
template<typename T>
T getElement(const char *function, const AtArray *array, uint32_t i, uint8_t type, const char *file, int line)
{
    T value{};
    if (const unsigned char *element = elementFor(function, array, i, type, file, line))
    {
        if constexpr (std::is_same_v<T, bool>)
        {
            // Booleans copied in from host data may hold any byte.
            value = *element != 0;
        }
        else
        {
            std::memcpy(&value, element, sizeof(T));
        }
    }
    return value;
}

/// Whether the elements of one key in `data` may be written into `array` (see checkElementValue).
bool checkKeyValues(const AtArray &array, const void *data)
{
    const auto *bytes = static_cast<const unsigned char *>(data);
    const size_t size = array.elementSize();
    // The condition lets arrays without restrictions skip the loop altogether. Every element is
    // checked before AiArraySetKey() copies any, so one bad element leaves the whole key
    // unchanged.
    for (size_t i = 0; (array.nonNegative || array.type == AI_TYPE_NODE) && i < array.nelements; ++i)
    {
        if (!checkElementValue("AiArraySetKey", array,
                               array.type == AI_TYPE_NODE ? AI_TYPE_POINTER : array.type, bytes + i * size,
                               nullptr, 0))
        {
            return false;
        }
    }
    return true;
}

bool checkArray(const char *function, const AtArray *array)
{
    if (!array)
    {
        AiMsgError("%s: null array", function);
    }
    return array != nullptr;
}

// Whether any of the `count` 32-bit values at `elements` has its sign bit set: their bits ORed four at a
// time, through the vector extensions of GCC and Clang, which give the machine's vector instructions.
bool anySignBit(const unsigned char *elements, size_t count)
{
    using Lanes = uint32_t __attribute__((vector_size(16)));
    constexpr size_t laneCount = sizeof(Lanes) / sizeof(uint32_t);
    Lanes lanes{};
    size_t i = 0;
    // Four values are handled per step: with 10 values the steps start at 0 and 4, and the loop
    // after this one takes values 8 and 9. The memcpy lets `elements` have any alignment.
    for (; i + laneCount <= count; i += laneCount)
    {
        Lanes values;
        std::memcpy(&values, elements + i * sizeof(uint32_t), sizeof(values));
        lanes |= values;
    }
    uint32_t bits = lanes[0] | lanes[1] | lanes[2] | lanes[3];
    for (; i < count; ++i)
    {
        uint32_t value;
        std::memcpy(&value, elements + i * sizeof(uint32_t), sizeof(value));
        bits |= value;
    }
    // An ORed bit is set if any value had it set, so bit 31 of the result tells whether some
    // value, read as a signed int, is negative.
    return bits >> 31;
}

} // namespace

namespace AiInternal
{

// Runs when a shared array is destroyed or has taken storage of its own. The key count fits
// uint8_t because it comes from nkeys; for an array without element bytes the callback gets a
// count of 0. An exception must not leave a destructor, as that would end the process, so it is
// caught and reported.
SharedBuffers::~SharedBuffers()
{
    if (!callback)
    {
        return;
    }
    try
    {
        callback(uint8_t(buffers.size()), buffers.data(), callbackData);
    }
    catch (...)
    {
        AiMsgError("AiArrayMakeShared: the callback that releases a shared array's buffers threw");
    }
}

// `array` must not be null and must have no other owner, since the returned pointer deletes it.
// The owned flag makes AiArrayDestroy() refuse the array from here on.
ArrayPtr adoptArray(AtArray *array)
{
    array->owned = true;
    return ArrayPtr(array);
}

ArrayPtr copyArray(const AtArray &array)
{
    AtArray *copy = copyOf("AiArrayCopy", array);
    if (!copy)
    {
        // The message has already been given by copyOf(); throwing means that callers never
        // receive a null ArrayPtr.
        throw std::bad_alloc();
    }
    // copyOf() leaves this flag out, yet a copy of an array held for UINT values must go on
    // refusing negative ones.
    copy->nonNegative = array.nonNegative;
    return adoptArray(copy);
}

// Reads the elements as 32-bit ints, so the array must hold a type of that size. The result counts
// over all keys: element 7 of key 2 in an array of 100 elements per key gives 2 * 100 + 7 = 207.
size_t firstNegative(const AtArray &array)
{
    const size_t total = array.totalElements();
    for (size_t key = 0; key < array.nkeys && array.nelements; ++key)
    {
        const unsigned char *elements = array.keyData(key);
        // The index is searched only when a negative value is there.
        const bool negative = anySignBit(elements, array.nelements);
        for (size_t i = 0; negative && i < array.nelements; ++i)
        {
            int value;
            std::memcpy(&value, elements + i * sizeof(int), sizeof(int));
            if (value < 0)
            {
                return key * array.nelements + i;
            }
        }
    }
    return total;
}

size_t firstNonNode(const AtUniverse &universe, const AtArray &array)
{
    const size_t total = array.totalElements();
    for (size_t i = 0; i < total; ++i)
    {
        const void *node;
        std::memcpy(&node, array.element(i), sizeof(node));
        // Only the pointer's value is looked up; the node is never dereferenced, so a stale
        // pointer can be tested too.
        if (node && !universe.nodeSet.contains(node))
        {
            return i;
        }
    }
    return total;
}

} // namespace AiInternal

// Builds the full copy before touching any member, because copyKeys() still reads through data,
// scattered and shared. If memory runs out, the array goes on reading the host's buffers. An array
// that is not shared returns true at once.
bool AtArray::takeOwnStorage(const char *function)
{
    if (!shared)
    {
        return true;
    }
    try
    {
        AiInternal::ArrayStorage own(totalElements() * elementSize());
        copyKeys(*this, own.data());
        bytes = std::move(own);
    }
    catch (const std::bad_alloc &)
    {
        reportOutOfMemory(function, nelements, nkeys);
        return false;
    }
    data = bytes.data();
    scattered = false;
    // Comes last because it runs the host's callback, after which the buffers may be gone; by now
    // the array no longer refers to them.
    shared.reset();
    return true;
}

namespace AiInternal
{

AtArray *allocateUninitialised(const char *function, uint32_t nelements, uint8_t nkeys, uint8_t type)
{
    return allocate(function, nelements, nkeys, type, false);
}

bool isArrayType(uint8_t type)
{
    // NONE has size 0 but is accepted, for arrays that take no elements.
    return type == AI_TYPE_NONE || AiParamGetTypeSize(type) > 0;
}

bool compatibleElementTypes(uint8_t wanted, uint8_t given)
{
    return wanted == given || (isIntegerType(wanted) && isIntegerType(given));
}

} // namespace AiInternal

AtArray *AiArrayAllocate(uint32_t nelements, uint8_t nkeys, uint8_t type)
{
    return allocate("AiArrayAllocate", nelements, nkeys, type, true);
}

AtArray *AiArrayConvert(uint32_t nelements, uint8_t nkeys, uint8_t type, const void *data)
{
    // With nkeys of 0 this test is passed over, so that allocate() reports the bad shape instead
    // of the null data.
    if (!data && nelements > 0 && nkeys > 0)
    {
        AiMsgError("AiArrayConvert: null data");
        return nullptr;
    }
    AtArray *array = allocate("AiArrayConvert", nelements, nkeys, type, false);
    if (array && !array->bytes.empty())
    {
        // `data` must hold all keys one after another: 4 elements of 12 bytes with 3 keys read 144
        // bytes.
        std::memcpy(array->bytes.data(), data, array->bytes.size());
    }
    return array;
}

AtArray *AiArrayMakeShared(uint32_t nelements, uint8_t nkeys, uint8_t type, const void **buffers,
                           AiArrayDestroyCB callback, void *callback_data)
{
    if (!checkShape("AiArrayMakeShared", nkeys, type))
    {
        return nullptr;
    }
    const size_t keyBytes = size_t(nelements) * AiParamGetTypeSize(type);
    // Buffers are required only when there are bytes to read; an empty shared array may be made
    // with `buffers` null.
    if (keyBytes && (!buffers || std::find(buffers, buffers + nkeys, nullptr) != buffers + nkeys))
    {
        AiMsgError("AiArrayMakeShared: null buffer");
        return nullptr;
    }
    try
    {
        std::unique_ptr<AtArray> array(new AtArray);
        array->type = type;
        array->nkeys = nkeys;
        array->nelements = nelements;
        array->shared = std::make_unique<AiInternal::SharedBuffers>();
        // The list is filled before the callback is set. Should this throw, SharedBuffers is
        // destroyed with a null callback, so the host's release function does not run for an array
        // that was never made.
        array->shared->buffers.assign(buffers, buffers + (keyBytes ? nkeys : 0));
        array->shared->callback = callback;
        array->shared->callbackData = callback_data;
        if (keyBytes)
        {
            const auto *first = static_cast<const unsigned char *>(buffers[0]);
            bool consecutive = true;
            for (size_t key = 1; key < nkeys; ++key)
            {
                // With keys of 48 bytes, buffers at first, first + 48 and first + 96 count as
                // consecutive, and the array can then be read as one block. Any other spacing or
                // order makes it scattered, and its data stays null.
                consecutive = consecutive && buffers[key] == first + key * keyBytes;
            }
            array->scattered = !consecutive;
            array->data = consecutive ? first : nullptr;
        }
        return array.release();
    }
    catch (const std::bad_alloc &)
    {
        reportOutOfMemory("AiArrayMakeShared", nelements, nkeys);
        return nullptr;
    }
}

AtArray *AiArrayCopy(const AtArray *array)
{
    return checkArray("AiArrayCopy", array) ? copyOf("AiArrayCopy", *array) : nullptr;
}

// Destroying a shared array also runs the host's release callback, through ~SharedBuffers().
void AiArrayDestroy(AtArray *array)
{
    if (!array)
    {
        return;
    }
    // An owned array is deleted by the ArrayPtr of its holder; deleting it here as well would free
    // it twice.
    if (array->owned)
    {
        AiMsgError("AiArrayDestroy: the array belongs to a node");
        return;
    }
    delete array;
}

bool AiArraySetKey(AtArray *array, uint8_t key, const void *data)
{
    if (!checkArray("AiArraySetKey", array))
    {
        return false;
    }
    if (key >= array->nkeys)
    {
        AiMsgError("AiArraySetKey: key %u out of range (%u keys)", unsigned(key), unsigned(array->nkeys));
        return false;
    }
    const size_t keyBytes = size_t(array->nelements) * array->elementSize();
    // Tested before `data`, so null data is accepted for an array without element bytes.
    if (keyBytes == 0)
    {
        return true;
    }
    if (!data)
    {
        AiMsgError("AiArraySetKey: null data");
        return false;
    }
    if (!checkKeyValues(*array, data) || (array->shared && !array->takeOwnStorage("AiArraySetKey")))
    {
        return false;
    }
    // bytes is empty while an array is shared, so this write relies on takeOwnStorage() having
    // succeeded above.
    std::memcpy(array->bytes.data() + key * keyBytes, data, keyBytes);
    return true;
}

const void *AiArrayGetKey(const AtArray *array, uint8_t key)
{
    if (!checkArray("AiArrayGetKey", array))
    {
        return nullptr;
    }
    if (key >= array->nkeys)
    {
        AiMsgError("AiArrayGetKey: key %u out of range (%u keys)", unsigned(key), unsigned(array->nkeys));
        return nullptr;
    }
    // For a scattered array the index is split back into key and element, giving the start of that
    // key's host buffer. Only this key's elements may be read from the pointer, as the next key
    // may lie elsewhere.
    return array->element(size_t(key) * array->nelements);
}

void *AiArrayMap(AtArray *array)
{
    // The caller may write through the result, so a shared array first gets storage of its own,
    // even if the caller then only reads. Null is returned for an empty array without a message.
    if (!checkArray("AiArrayMap", array) || (array->shared && !array->takeOwnStorage("AiArrayMap")) ||
        array->bytes.empty())
    {
        return nullptr;
    }
    return array->bytes.data();
}

const void *AiArrayMapConst(const AtArray *array)
{
    if (!checkArray("AiArrayMapConst", array) || array->totalElements() * array->elementSize() == 0)
    {
        return nullptr;
    }
    if (!array->scattered)
    {
        return array->data;
    }
    AiInternal::SharedBuffers &shared = *array->shared;
    // Several threads may map the same array at once; one makes the joined copy while the others
    // wait for it. Because the exception is caught inside the lambda, the attempt counts as done:
    // after running out of memory, later calls return null without trying again. The copy belongs
    // to SharedBuffers and goes away with it, for example when a writer calls takeOwnStorage().
    std::call_once(shared.joinOnce,
                   [&]
                   {
                       try
                       {
                           shared.joined.resize(array->totalElements() * array->elementSize());
                           copyKeys(*array, shared.joined.data());
                       }
                       catch (const std::bad_alloc &)
                       {
                           reportOutOfMemory("AiArrayMapConst", array->nelements, array->nkeys);
                       }
                   });
    return shared.joined.empty() ? nullptr : shared.joined.data();
}

// Mapping hands out the storage itself or a cached copy, so there is nothing to write back or free
// here.
void AiArrayUnmap(const AtArray *array)
{
    checkArray("AiArrayUnmap", array);
}

uint32_t AiArrayGetNumElements(const AtArray *array)
{
    return checkArray("AiArrayGetNumElements", array) ? array->nelements : 0;
}

uint8_t AiArrayGetNumKeys(const AtArray *array)
{
    return checkArray("AiArrayGetNumKeys", array) ? array->nkeys : 0;
}

uint8_t AiArrayGetType(const AtArray *array)
{
    return checkArray("AiArrayGetType", array) ? array->type : AI_TYPE_NONE;
}

// Type must be the C++ type whose size is the element size of typeCode, since setElement() and
// getElement() copy sizeof(Type) bytes. Name forms both the function name and the name shown in
// messages: Flt defines AiArraySetFltFunc, which reports as AiArraySetFlt.
#define AI_DEFINE_ARRAY_ACCESSORS(Name, Type, typeCode)                                                      \
    bool AiArraySet##Name##Func(AtArray *array, uint32_t i, Type value, const char *file, int line)          \
    {                                                                                                        \
        return setElement("AiArraySet" #Name, array, i, typeCode, value, file, line);                        \
    }                                                                                                        \
    Type AiArrayGet##Name##Func(const AtArray *array, uint32_t i, const char *file, int line)                \
    {                                                                                                        \
        return getElement<Type>("AiArrayGet" #Name, array, i, typeCode, file, line);                         \
    }

// USHORT and HALF have no accessor in this list; elements of those types are reached by whole keys
// or by mapping. NODE arrays use the Ptr pair.
AI_DEFINE_ARRAY_ACCESSORS(Bool, bool, AI_TYPE_BOOLEAN)
AI_DEFINE_ARRAY_ACCESSORS(Byte, uint8_t, AI_TYPE_BYTE)
AI_DEFINE_ARRAY_ACCESSORS(Int, int, AI_TYPE_INT)
AI_DEFINE_ARRAY_ACCESSORS(UInt, unsigned, AI_TYPE_UINT)
AI_DEFINE_ARRAY_ACCESSORS(Flt, float, AI_TYPE_FLOAT)
AI_DEFINE_ARRAY_ACCESSORS(RGB, AtRGB, AI_TYPE_RGB)
AI_DEFINE_ARRAY_ACCESSORS(RGBA, AtRGBA, AI_TYPE_RGBA)
AI_DEFINE_ARRAY_ACCESSORS(Vec, AtVector, AI_TYPE_VECTOR)
AI_DEFINE_ARRAY_ACCESSORS(Vec2, AtVector2, AI_TYPE_VECTOR2)
AI_DEFINE_ARRAY_ACCESSORS(Str, AtString, AI_TYPE_STRING)
AI_DEFINE_ARRAY_ACCESSORS(Mtx, AtMatrix, AI_TYPE_MATRIX)
AI_DEFINE_ARRAY_ACCESSORS(Ptr, void *, AI_TYPE_POINTER)
