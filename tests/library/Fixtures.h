// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// Fixtures and helpers shared by the library's tests.
//
// Tovlin messages are captured per test by the fixtures and compared, level, context and text, with
// expectMessages() and expectMessagesSince(). The renderer reports its errors through its log, never by
// failing a call: RendererErrorRecorder collects them, and NoRendererErrorTest fails every test after which
// an error was logged that the test did not take. The readers below copy values out of nodes and arrays, so
// they can be compared with gtest's equality checks; the builders make the small data that several tests use.
// Everything here is for tests that run on one thread.

#include "TovlinArnold/ParameterAlgo.h"

#include "Tovlin/CapturingMessageHandler.h"
#include "Tovlin/Exception.h"
#include "Tovlin/Object.h"
#include "Tovlin/VectorTypedData.h"
#include "TovlinScene/Primitive.h"
#include "TovlinScene/PrimitiveVariable.h"

#include <ai.h>

#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace TovlinArnoldTest
{

/// A message as the tests expect it: level, context and text.
struct ExpectedMessage
{
    Tovlin::Msg::Level level;
    std::string context;
    std::string message;
};

/// Captures the Tovlin messages that each test sends.
class MessageCapturingTest : public ::testing::Test
{
protected:
    const std::vector<Tovlin::CapturingMessageHandler::Message> &messages() const
    {
        return m_handler->messages;
    }

    /// Checks the captured messages, in order, against `expected`.
    void expectMessages(const std::vector<ExpectedMessage> &expected) const
    {
        expectMessagesSince(0, expected);
    }

    /// Checks the messages captured since there were `first` of them, in order, against `expected`.
    void expectMessagesSince(size_t first, const std::vector<ExpectedMessage> &expected) const
    {
        ASSERT_EQ(messages().size(), first + expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
        {
            SCOPED_TRACE("message " + std::to_string(first + i));
            EXPECT_EQ(messages()[first + i].level, expected[i].level);
            EXPECT_EQ(messages()[first + i].context, expected[i].context);
            EXPECT_EQ(messages()[first + i].message, expected[i].message);
        }
    }

private:
    Tovlin::CapturingMessageHandlerPtr m_handler = new Tovlin::CapturingMessageHandler;
    Tovlin::MessageHandler::Scope m_scope{m_handler.get()};
};

/// Each test runs in a fresh renderer universe and captures the Tovlin messages it produces.
class UniverseTest : public MessageCapturingTest
{
protected:
    void SetUp() override { AiBegin(); }

    void TearDown() override { AiEnd(); }
};

/// Records the renderer's error messages while it lives, and keeps them off the console.
class RendererErrorRecorder
{
public:
    RendererErrorRecorder()
        : m_consoleFlags(AiMsgGetConsoleFlags()), m_id(AiMsgRegisterCallback(&record, AI_LOG_ERRORS, this))
    {
        AiMsgSetConsoleFlags(m_consoleFlags & ~AI_LOG_ERRORS);
    }

    ~RendererErrorRecorder()
    {
        AiMsgDeregisterCallback(m_id);
        AiMsgSetConsoleFlags(m_consoleFlags);
    }

    RendererErrorRecorder(const RendererErrorRecorder &) = delete;
    RendererErrorRecorder &operator=(const RendererErrorRecorder &) = delete;

    const std::vector<std::string> &messages() const { return m_messages; }

    /// Gives the messages recorded so far and forgets them.
    std::vector<std::string> take() { return std::exchange(m_messages, {}); }

private:
    static void record(int, int, const char *text, AtParamValueMap *, void *recorder)
    {
        static_cast<RendererErrorRecorder *>(recorder)->m_messages.emplace_back(text);
    }

    std::vector<std::string> m_messages;
    const int m_consoleFlags;
    const unsigned m_id;
};

/// A UniverseTest that also checks, after each test, that the renderer logged no error: nothing the code
/// under test set was refused. A test that expects errors takes them with takeRendererErrors().
class NoRendererErrorTest : public UniverseTest
{
protected:
    void SetUp() override
    {
        UniverseTest::SetUp();
        m_rendererErrors.emplace();
    }

    void TearDown() override
    {
        EXPECT_EQ(m_rendererErrors->messages(), std::vector<std::string>());
        m_rendererErrors.reset();
        UniverseTest::TearDown();
    }

    /// The renderer's errors so far, which the check after the test then leaves out.
    std::vector<std::string> takeRendererErrors() { return m_rendererErrors->take(); }

private:
    std::optional<RendererErrorRecorder> m_rendererErrors;
};

// Exceptions
// ==========

/// The text of the Tovlin::Exception that `f` throws, or "(nothing thrown)".
template<typename F>
std::string thrownMessage(F f)
{
    try
    {
        f();
    }
    catch (const Tovlin::Exception &e)
    {
        return e.what();
    }
    return "(nothing thrown)";
}

/// The text of the Tovlin::Exception that Primitive::variableData() throws for the indexed variable `name`.
inline std::string indexedVariableError(const std::string &name)
{
    return "Primitive::variableData() can only be used for non-indexed variables. Use "
           "Primitive::expandedVariableData() or access Primitive::variables directly. Primitive variable "
           "name: '" +
           name + "'";
}

// Failed allocations
// ==================

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TOVLINARNOLD_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TOVLINARNOLD_TEST_SANITIZED 1
#endif
#endif

/// Whether the memory-limit tests can run: a sanitizer's allocator reserves address space of its own and
/// reports a failed allocation itself instead of to the caller.
#ifdef TOVLINARNOLD_TEST_SANITIZED
constexpr bool g_memoryLimitsWork = false;
#else
constexpr bool g_memoryLimitsWork = true;
#endif

/// Allocations of 1 MB and more always get their own mapping, released when freed. (By default the allocator
/// raises that threshold once big blocks have been freed, and then keeps freed big blocks in its heap, where
/// they would serve allocations past a memory limit.) Set while the test program starts.
inline const int g_bigBlocksMapped = mallopt(M_MMAP_THRESHOLD, 1 << 20);

/// Runs `f` with an address space that may grow by only `headroom` bytes beyond what it has, and ends the
/// process: status 0 when `f` returns `expected`, else 1 after printing what it returned.
[[noreturn]] inline void runUnderMemoryLimit(size_t headroom, const std::function<std::string()> &f,
                                             const std::string &expected)
{
    size_t pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t limit = pages * static_cast<size_t>(sysconf(_SC_PAGESIZE)) + headroom;
    const rlimit memory{limit, limit};
    if (setrlimit(RLIMIT_AS, &memory) != 0)
    {
        std::fprintf(stderr, "setrlimit failed\n");
        _exit(1);
    }
    const std::string text = f();
    if (text == expected)
    {
        _exit(0);
    }
    std::fprintf(stderr, "returned: %s\n", text.c_str());
    _exit(1);
}

/// Checks that `f` returns `expected` when memory is short: in a new process that runs the current test again
/// up to this call (so that memory freed by earlier tests cannot serve its allocations), with an address
/// space that may grow by only `headroom` bytes. A crash fails the check too.
inline void expectUnderMemoryLimit(size_t headroom, const std::function<std::string()> &f,
                                   const std::string &expected)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(runUnderMemoryLimit(headroom, f, expected), ::testing::ExitedWithCode(0), "") << expected;
}

/// The text of the Tovlin::Exception for an array the renderer could not allocate.
inline std::string allocationError(const std::string &parameter, size_t count, size_t keys = 1)
{
    return "Unable to allocate the array for parameter \"" + parameter + "\" (" + std::to_string(count) +
           " elements" + (keys > 1 ? " in each of " + std::to_string(keys) + " keys" : "") + ").";
}

/// New vector data of `count` zero elements, made in place.
template<typename Data>
boost::intrusive_ptr<Data> zeros(size_t count)
{
    boost::intrusive_ptr<Data> data = new Data;
    data->writable().resize(count);
    return data;
}

/// Selects whether arrays share their data (ParameterAlgo::setArraySharing) while it lives, and then restores
/// the setting it found. The allocation tests copy, since shared arrays allocate no storage that could fail.
class ArraySharingScope
{
public:
    explicit ArraySharingScope(bool share) : m_previous(TovlinArnold::ParameterAlgo::arraySharing())
    {
        TovlinArnold::ParameterAlgo::setArraySharing(share);
    }
    ~ArraySharingScope() { TovlinArnold::ParameterAlgo::setArraySharing(m_previous); }

    ArraySharingScope(const ArraySharingScope &) = delete;
    ArraySharingScope &operator=(const ArraySharingScope &) = delete;

private:
    const bool m_previous;
};

/// A conversion run under a memory limit, and the exception text it must end with.
struct AllocationCase
{
    const char *label;
    std::function<void()> convert;
    std::string error;
};

/// Checks that each case's conversion throws its error (no crash, no silent loss) when it can allocate only
/// 8 MB more. The data must be made beforehand, and each array that must fail must be well over 8 MB.
inline void checkAllocationCases(const std::vector<AllocationCase> &cases)
{
    for (const AllocationCase &c : cases)
    {
        SCOPED_TRACE(c.label);
        expectUnderMemoryLimit(
            8 << 20, [&] { return thrownMessage(c.convert); }, c.error);
    }
}

// Builders
// ========

inline Tovlin::IntVectorDataPtr ints(std::vector<int> values)
{
    return new Tovlin::IntVectorData(std::move(values));
}

inline Tovlin::FloatVectorDataPtr floats(std::vector<float> values)
{
    return new Tovlin::FloatVectorData(std::move(values));
}

/// `count` values (i, 10 i), of the UV interpretation unless another is given.
inline Tovlin::V2fVectorDataPtr
uvValues(size_t count, Tovlin::GeometricData::Interpretation interpretation = Tovlin::GeometricData::UV)
{
    std::vector<Imath::V2f> values;
    for (size_t i = 0; i < count; ++i)
    {
        values.emplace_back(float(i), 10.0f * float(i));
    }
    return new Tovlin::V2fVectorData(values, interpretation);
}

/// A variable of `data`, without indices.
inline TovlinScene::PrimitiveVariable variable(TovlinScene::PrimitiveVariable::Interpolation interpolation,
                                               Tovlin::DataPtr data)
{
    return TovlinScene::PrimitiveVariable(interpolation, data);
}

/// A variable of `data`, indexed when `indices` are given. (No default argument: GCC warns about
/// the destruction of an empty std::optional temporary made for one.)
inline TovlinScene::PrimitiveVariable variable(TovlinScene::PrimitiveVariable::Interpolation interpolation,
                                               Tovlin::DataPtr data,
                                               const std::optional<std::vector<int>> &indices)
{
    return TovlinScene::PrimitiveVariable(interpolation, data, indices ? ints(*indices) : nullptr);
}

/// The objects that `held` holds, as the `const T *` that the converters' motion forms take.
template<typename T = Tovlin::Object, typename Held>
std::vector<const T *> objectsOf(const std::vector<boost::intrusive_ptr<Held>> &held)
{
    std::vector<const T *> objects;
    for (const boost::intrusive_ptr<Held> &object : held)
    {
        objects.push_back(object.get());
    }
    return objects;
}

// Readers
// =======

inline const AtArray *array(const AtNode *node, const char *name)
{
    return AiNodeGetArray(node, AtString(name));
}

/// The elements of one key, read in the layout of T.
template<typename T>
std::vector<T> keyValues(const AtArray *array, uint8_t key = 0)
{
    const uint32_t count = AiArrayGetNumElements(array);
    if (count == 0)
    {
        return {};
    }
    const T *first = static_cast<const T *>(AiArrayMapConst(array)) + size_t(key) * count;
    return std::vector<T>(first, first + count);
}

template<typename T>
std::vector<T> keyValues(const AtNode *node, const char *name, uint8_t key = 0)
{
    return keyValues<T>(array(node, name), key);
}

/// The elements of vector data of T.
template<typename T>
std::vector<T> dataValues(const Tovlin::DataPtr &data)
{
    return static_cast<const Tovlin::TypedData<std::vector<T>> *>(data.get())->readable();
}

/// Every element of every key of `array`, each read with `get(array, i)`.
template<typename Get>
auto arrayElements(const AtArray *array, Get get)
{
    std::vector<decltype(get(array, 0u))> values;
    const uint32_t count = AiArrayGetNumElements(array) * AiArrayGetNumKeys(array);
    for (uint32_t i = 0; i < count; ++i)
    {
        values.push_back(get(array, i));
    }
    return values;
}

inline std::vector<float> arrayFloats(const AtArray *array)
{
    return arrayElements(array, [](const AtArray *a, uint32_t i) { return AiArrayGetFlt(a, i); });
}

inline std::vector<unsigned> arrayUInts(const AtArray *array)
{
    return arrayElements(array, [](const AtArray *a, uint32_t i) { return AiArrayGetUInt(a, i); });
}

inline std::vector<AtVector2> arrayVec2s(const AtArray *array)
{
    return arrayElements(array, [](const AtArray *a, uint32_t i) { return AiArrayGetVec2(a, i); });
}

/// The x of every vector of every key.
inline std::vector<float> arrayXs(const AtArray *array)
{
    return arrayElements(array, [](const AtArray *a, uint32_t i) { return AiArrayGetVec(a, i).x; });
}

inline std::string stringParameter(const AtNode *node, const char *name)
{
    return AiNodeGetStr(node, AtString(name)).c_str();
}

/// The names of the node's user parameters, in the order the renderer lists them.
inline std::vector<std::string> userParameterNames(const AtNode *node)
{
    std::vector<std::string> names;
    AtUserParamIterator *iterator = AiNodeGetUserParamIterator(node);
    while (const AtUserParamEntry *entry = AiUserParamIteratorGetNext(iterator))
    {
        names.emplace_back(AiUserParamGetName(entry));
    }
    AiUserParamIteratorDestroy(iterator);
    return names;
}

// Shared arrays
// =============

/// Changes the first element of `data` through writable(), as a host that modifies its objects does. For the
/// vector types the lifetime tests share; anything else fails the test.
inline void changeFirstElement(Tovlin::Data *data)
{
    if (auto *vectors = Tovlin::runTimeCast<Tovlin::V3fVectorData>(data))
    {
        vectors->writable()[0] += Imath::V3f(100);
    }
    else if (auto *uvs = Tovlin::runTimeCast<Tovlin::V2fVectorData>(data))
    {
        uvs->writable()[0] += Imath::V2f(100);
    }
    else if (auto *floats = Tovlin::runTimeCast<Tovlin::FloatVectorData>(data))
    {
        floats->writable()[0] += 100;
    }
    else if (auto *ints = Tovlin::runTimeCast<Tovlin::IntVectorData>(data))
    {
        ints->writable()[0] += 100;
    }
    else
    {
        ADD_FAILURE() << "cannot change " << data->typeName();
    }
}

/// Changes `data` with changeFirstElement, and says whether its storage was shared with another object until
/// then (the copy that a shared array holds): writable() then gave it storage of its own.
inline bool wasShared(Tovlin::Data *data)
{
    const void *before = Tovlin::address(data);
    changeFirstElement(data);
    return Tovlin::address(data) != before;
}

/// Whether key `key` of `array` reads the storage of `data` itself, not a copy of it.
inline bool readsStorageOf(const AtArray *array, const Tovlin::Data *data, uint8_t key = 0)
{
    return array && AiArrayGetKey(array, key) == Tovlin::address(data);
}

/// An array's type, shape and bytes, to compare arrays made by different routes.
struct ArrayContents
{
    uint8_t type;
    uint32_t elements;
    uint8_t keys;
    std::vector<unsigned char> bytes;

    bool operator==(const ArrayContents &other) const
    {
        return type == other.type && elements == other.elements && keys == other.keys && bytes == other.bytes;
    }
};

inline std::ostream &operator<<(std::ostream &stream, const ArrayContents &contents)
{
    return stream << AiParamGetTypeName(contents.type) << " array of " << contents.elements
                  << " elements and " << unsigned(contents.keys) << " keys";
}

inline ArrayContents contentsOf(const AtArray *array)
{
    ArrayContents contents{AiArrayGetType(array), AiArrayGetNumElements(array), AiArrayGetNumKeys(array), {}};
    const auto *bytes = static_cast<const unsigned char *>(AiArrayMapConst(array));
    if (bytes)
    {
        contents.bytes.assign(bytes, bytes + size_t(contents.elements) * contents.keys *
                                                 AiParamGetTypeSize(contents.type));
    }
    return contents;
}

/// The contents of every array parameter of `node`, built-in and user parameters alike, by name.
inline std::map<std::string, ArrayContents> nodeArrays(const AtNode *node)
{
    std::map<std::string, ArrayContents> arrays;
    const AtNodeEntry *entry = AiNodeGetNodeEntry(node);
    for (int i = 0; i < AiNodeEntryGetNumParams(entry); ++i)
    {
        const AtParamEntry *parameter = AiNodeEntryGetParameter(entry, i);
        if (AiParamGetType(parameter) == AI_TYPE_ARRAY)
        {
            arrays[AiParamGetName(parameter).c_str()] =
                contentsOf(AiNodeGetArray(node, AiParamGetName(parameter)));
        }
    }
    AtUserParamIterator *iterator = AiNodeGetUserParamIterator(node);
    while (const AtUserParamEntry *parameter = AiUserParamIteratorGetNext(iterator))
    {
        if (AiUserParamGetType(parameter) == AI_TYPE_ARRAY)
        {
            arrays[AiUserParamGetName(parameter)] =
                contentsOf(AiNodeGetArray(node, AtString(AiUserParamGetName(parameter))));
        }
    }
    AiUserParamIteratorDestroy(iterator);
    return arrays;
}

/// The data and indices of every variable of `primitive`, to change as a host would.
inline std::vector<Tovlin::Data *> variableData(const TovlinScene::Primitive *primitive)
{
    std::vector<Tovlin::Data *> data;
    for (const auto &[name, variable] : primitive->variables)
    {
        data.push_back(variable.data.get());
        if (variable.indices)
        {
            data.push_back(variable.indices.get());
        }
    }
    return data;
}

/// How a host may treat its objects once they are converted.
enum class HostAction
{
    Destroy,
    Change,
};

/// Checks that every array of `node` keeps its values when the host destroys the objects `samples` holds or
/// changes, with changeFirstElement, every data object that `dataOf` gives of each.
template<typename Ptr, typename DataOf>
void expectArraysOutlive(HostAction action, const AtNode *node, std::vector<Ptr> &samples, DataOf dataOf)
{
    const std::map<std::string, ArrayContents> before = nodeArrays(node);
    if (action == HostAction::Destroy)
    {
        samples.clear();
    }
    for (const Ptr &sample : samples)
    {
        for (Tovlin::Data *data : dataOf(sample.get()))
        {
            changeFirstElement(data);
        }
    }
    EXPECT_EQ(nodeArrays(node), before);
}

} // namespace TovlinArnoldTest
