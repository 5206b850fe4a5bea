// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "ai_msg.h"
#include "ai_param_value_map.h"
#include "ai_scene.h"

#include "NumberText.h"
#include "Parallel.h"
#include "SceneText.h"
#include "UniverseImpl.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace
{

using AiInternal::Value;
using namespace AiInternal::SceneText;

const AtString g_binaryArnoldString("binary");

// Arrays of more scalars than this are formatted in pieces of about this many, in parallel.
constexpr size_t g_pieceScalars = 16384;

// The elements of one piece of `array`: whole elements, so that a piece is about g_pieceScalars scalars
// whatever its type, and its text of a bounded size.
size_t pieceElements(const AtArray &array)
{
    return std::max<size_t>(1, g_pieceScalars / componentCount(array.type));
}

// The text of one node, in pieces that are written one after another: a big array is formatted in
// several pieces at once.
using Pieces = std::vector<std::string>;

template<typename T>
T load(const void *data)
{
    T value;
    std::memcpy(&value, data, sizeof(T));
    return value;
}

void appendFloats(std::string &out, const void *data, size_t count)
{
    for (size_t i = 0; i < count; ++i)
    {
        if (i)
        {
            out += ' ';
        }
        appendFloat(out, load<float>(static_cast<const float *>(data) + i));
    }
}

void appendNodeName(std::string &out, const void *data)
{
    // Anything but a node (written into a NODE array through AiArrayMap) is written as none.
    const auto *node = load<const AtNode *>(data);
    if (node && AiInternal::isNode(node))
    {
        appendName(out, node->name().c_str());
    }
    else
    {
        out += "NULL";
    }
}

void appendEnum(std::string &out, const void *data, const std::vector<AtString> &names)
{
    const int index = load<int>(data);
    if (index >= 0 && size_t(index) < names.size())
    {
        appendName(out, names[size_t(index)].c_str());
    }
    else
    {
        appendInteger(out, index);
    }
}

// One value of `type` read from `data`, laid out as an array element.
void appendValue(std::string &out, uint8_t type, const void *data, const std::vector<AtString> *enumNames)
{
    const bool number = visitScalarType(type,
                                        [&](auto scalar)
                                        {
                                            using Scalar = decltype(scalar);
                                            if constexpr (std::is_same_v<Scalar, float>)
                                            {
                                                appendFloats(out, data, componentCount(type));
                                            }
                                            else
                                            {
                                                appendInteger(out, load<Scalar>(data));
                                            }
                                        });
    if (number)
    {
        return;
    }
    switch (type)
    {
    case AI_TYPE_BOOLEAN:
        out += *static_cast<const unsigned char *>(data) ? "on" : "off";
        return;
    case AI_TYPE_STRING:
        return appendQuoted(out, load<AtString>(data).c_str());
    case AI_TYPE_NODE:
        return appendNodeName(out, data);
    case AI_TYPE_ENUM:
        return appendEnum(out, data, *enumNames);
    default:
        out += load<const void *>(data) ? "(pointer)" : "NULL";
    }
}

// The room given to one scalar: the longest float text with its blank and a byte more, which formatFloat's
// fast path needs beyond its text (INT_MIN is 11 characters).
constexpr size_t g_longestScalar = g_longestFloatText + 2;

// A key's values go on lines of this many scalars, at least one element each.
constexpr size_t g_lineScalars = 48;

size_t elementsPerLine(uint8_t type)
{
    return std::max<size_t>(1, g_lineScalars / componentCount(type));
}

// Writes what goes before element `i` of a key: the indent of its first line, a new line or a blank.
char *separator(char *p, size_t i, size_t perLine)
{
    if (i == 0 || i % perLine == 0)
    {
        if (i)
        {
            *p++ = '\n';
        }
        *p++ = ' ';
    }
    *p++ = ' ';
    return p;
}

// Appends elements [begin, end) of key `key`.
template<typename Scalar>
void appendScalars(std::string &out, const AtArray &array, size_t key, size_t begin, size_t end)
{
    const size_t components = array.elementSize() / sizeof(Scalar);
    const unsigned char *const elements = array.keyData(key);
    const size_t perLine = elementsPerLine(array.type);
    // Formatted in a buffer of the thread's that is big enough for anything, then copied: the text itself
    // takes only the memory it needs.
    thread_local std::vector<char> scratch;
    scratch.resize(std::max(scratch.size(), (end - begin) * (components * g_longestScalar + 3)));
    char *p = scratch.data();
    char *const limit = scratch.data() + scratch.size();
    // The place of element i on its line, counted rather than divided out.
    size_t column = begin % perLine;
    for (size_t i = begin; i < end; ++i)
    {
        const unsigned char *element = elements + i * components * sizeof(Scalar);
        p = column == 0 ? separator(p, i, perLine) : (*p = ' ', p + 1);
        column = column + 1 == perLine ? 0 : column + 1;
        for (size_t c = 0; c < components; ++c)
        {
            *p = ' ';
            p += c > 0;
            const Scalar value = load<Scalar>(element + c * sizeof(Scalar));
            if constexpr (std::is_same_v<Scalar, float>)
            {
                p = formatFloat(p, limit, value);
            }
            else
            {
                p = formatInteger(p, limit, value);
            }
        }
    }
    out.append(scratch.data(), p);
}

// Appends elements [begin, end) of key `key` of an array of numbers; false for other element types.
bool appendNumbers(std::string &out, const AtArray &array, size_t key, size_t begin, size_t end)
{
    return visitScalarType(array.type, [&](auto scalar)
                           { appendScalars<decltype(scalar)>(out, array, key, begin, end); });
}

// Elements [begin, end) of one key's lines, "\n" after the last.
void appendKeyLinePart(std::string &out, const AtArray &array, size_t key, size_t begin, size_t end)
{
    const size_t first = key * array.nelements;
    if (!appendNumbers(out, array, key, begin, end))
    {
        const size_t perLine = elementsPerLine(array.type);
        for (size_t i = begin; i < end; ++i)
        {
            char text[3];
            out.append(text, separator(text, i, perLine));
            appendValue(out, array.type, array.element(first + i), nullptr);
        }
    }
    out += end == array.nelements ? "\n" : "";
}

void appendStringLines(std::string &out, const AtArray &array)
{
    for (size_t i = 0; i < array.totalElements(); ++i)
    {
        out += "  ";
        appendQuoted(out, load<AtString>(array.element(i)).c_str());
        out += '\n';
    }
}

void appendB85Line(std::string &out, const AtArray &array)
{
    std::vector<unsigned char> elements(array.totalElements() * array.elementSize());
    for (size_t i = 0; i < array.totalElements(); ++i)
    {
        std::memcpy(elements.data() + i * array.elementSize(), array.element(i), array.elementSize());
    }
    appendB85(out, array.type, elements.data(), array.totalElements());
    out += '\n';
}

// Whether the values of `array`, written as text, are split into pieces formatted apart.
bool isSplit(const AtArray &array, bool binary)
{
    return array.nelements > pieceElements(array) && array.type != AI_TYPE_STRING &&
           !(binary && hasB85Form(array.type));
}

void writeArray(Pieces &pieces, AtString name, const AtArray &array, bool binary)
{
    std::string &out = pieces.back();
    const bool b85 = binary && hasB85Form(array.type) && array.nelements > 0;
    out += ' ';
    appendName(out, name.c_str());
    out += ' ';
    appendInteger(out, array.nelements);
    out += ' ';
    appendInteger(out, array.nkeys);
    out += b85 ? " b85" : " ";
    out += AiParamGetTypeName(array.type);
    out += '\n';
    if (array.nelements == 0)
    {
        return;
    }
    if (b85)
    {
        appendB85Line(out, array);
    }
    else if (array.type == AI_TYPE_STRING)
    {
        appendStringLines(out, array);
    }
    else if (isSplit(array, binary))
    {
        // The values are formatted apart, between this piece and the next.
        pieces.emplace_back();
    }
    else
    {
        for (size_t key = 0; key < array.nkeys; ++key)
        {
            appendKeyLinePart(out, array, key, 0, array.nelements);
        }
    }
}

void writeParam(Pieces &pieces, AtString name, uint8_t type, const Value &value,
                const std::vector<AtString> *enumNames, bool binary)
{
    if (value.array)
    {
        writeArray(pieces, name, *value.array, binary);
        return;
    }
    std::string &out = pieces.back();
    out += ' ';
    appendName(out, name.c_str());
    out += ' ';
    appendValue(out, type, value.address(type), enumNames);
    out += '\n';
}

// Whether `param` is the index array that declaring `previous` as "indexed" made.
bool isIndexArrayOf(const AtUserParamEntry &param, const AtUserParamEntry *previous)
{
    return previous && previous->category == AI_USERDEF_INDEXED &&
           std::string(param.name.c_str()) == std::string(previous->name.c_str()) + "idxs";
}

// One line of a node's text after its name: a parameter's value, with a declaration before it for a
// user parameter; or a declaration alone.
struct ParamLine
{
    AtString name;
    uint8_t type = AI_TYPE_NONE;
    /// The value, or null for a declaration alone.
    const Value *value = nullptr;
    const std::vector<AtString> *enumNames = nullptr;
    /// The user parameter to declare first, or null.
    const AtUserParamEntry *declaration = nullptr;
};

// The lines of a node's text: the built-in parameters that differ from their defaults, then the user
// parameters, declared (the index array of an indexed one is declared with it) and written when set.
std::vector<ParamLine> paramLines(const AtNode &node)
{
    std::vector<ParamLine> lines;
    for (size_t i = 1; i < node.entry->params.size(); ++i)
    {
        const AtParamEntry &param = *node.entry->params[i];
        if (!AiInternal::sameValue(node.values[i], param.defaultValue, param.type))
        {
            lines.push_back({param.name, param.type, &node.values[i], &param.enumNames, nullptr});
        }
    }
    const AtUserParamEntry *previous = nullptr;
    for (const auto &param : node.userParams)
    {
        const AtUserParamEntry *declaration = isIndexArrayOf(*param, previous) ? nullptr : param.get();
        if (declaration || param->set)
        {
            lines.push_back(
                {param->name, param->type, param->set ? &param->value : nullptr, nullptr, declaration});
        }
        previous = param.get();
    }
    return lines;
}

// An upper bound of the text of a node's arrays that are small enough to go into its first piece.
size_t estimatedSize(const std::vector<ParamLine> &lines)
{
    size_t size = 256;
    for (const ParamLine &line : lines)
    {
        if (line.value && line.value->array &&
            line.value->array->nelements <= pieceElements(*line.value->array))
        {
            size += line.value->array->totalElements() * componentCount(line.value->array->type) *
                    g_longestScalar;
        }
    }
    return size;
}

// The text of a node, in pieces: one more than its split arrays, whose values go between them. The first
// piece is written into `buffer`.
Pieces nodeText(const AtNode &node, const std::vector<ParamLine> &lines, bool binary, std::string buffer)
{
    Pieces pieces(1);
    pieces.back() = std::move(buffer);
    std::string &out = pieces.back();
    out.reserve(estimatedSize(lines));
    appendName(out, node.entry->name.c_str());
    out += "\n{\n name ";
    appendName(out, node.name().c_str());
    out += '\n';
    for (const ParamLine &line : lines)
    {
        if (line.declaration)
        {
            std::string &text = pieces.back();
            text += " declare ";
            appendName(text, line.name.c_str());
            text += ' ';
            text += declarationText(*line.declaration);
            text += '\n';
        }
        if (line.value)
        {
            writeParam(pieces, line.name, line.type, *line.value, line.enumNames, binary);
        }
    }
    pieces.back() += "}\n";
    return pieces;
}

// The universe's nodes sorted by name; nodes of equal names keep their creation order.
std::vector<const AtNode *> sortedNodes(const AtUniverse &universe)
{
    std::vector<const AtNode *> nodes;
    nodes.reserve(universe.nodes.size());
    for (const auto &node : universe.nodes)
    {
        nodes.push_back(node.get());
    }
    std::stable_sort(nodes.begin(), nodes.end(),
                     [](const AtNode *a, const AtNode *b)
                     { return std::strcmp(a->name().c_str(), b->name().c_str()) < 0; });
    return nodes;
}

// Writes all of [data, data + size) to `fd`.
bool writeAll(int fd, const char *data, size_t size)
{
    while (size > 0)
    {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
        {
            continue;
        }
        if (n <= 0)
        {
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

// The scene text as a list of slots written in order, filled by tasks: a node's task fills the pieces of its
// text, and each piece of elements of its split arrays has a task of its own. Tasks are run by every thread
// in slot order, while one thread writes the slots that are done, in order; when no thread has started the
// task of the next slot, that thread runs it itself, so that the text is written by one thread alone. Tasks
// run at most a window of slots ahead of the writing, so that a slow file holds only that much text in
// memory, and the buffers of written slots are filled again, so that their memory is not mapped and unmapped
// each time.
class TextPipeline
{
public:
    TextPipeline(const std::vector<const AtNode *> &nodes, bool binary) : m_binary(binary)
    {
        for (const AtNode *node : nodes)
        {
            addNode(*node);
        }
        m_slots.resize(m_slotTask.size());
        m_done.resize(m_tasks.size());
    }

    /// Formats the text on all threads and writes it to `fd`; gives the bytes written, or nothing when
    /// writing fails.
    std::optional<size_t> write(int fd)
    {
        const size_t threads = AiInternal::threadCount();
        m_window = g_windowSlotsPerThread * threads;
        std::optional<size_t> written;
        AiInternal::parallelFor(threads,
                                [&](size_t i)
                                {
                                    if (i == 0)
                                    {
                                        written = writeSlots(fd);
                                    }
                                    else
                                    {
                                        runTasks();
                                    }
                                });
        return written;
    }

private:
    // Tasks start at most this many slots per thread ahead of the slot being written: with pieces of at most
    // g_pieceScalars numbers, the text held ahead of the output is a few MB per thread, besides nodes' own
    // lines. The writer wakes a waiting thread each time half the window has been written, and each thread
    // woken wakes the next while tasks may start: waking a sleeping thread costs its waker tens of
    // microseconds on a virtual machine, so the writer must not wake one per slot.
    static constexpr size_t g_windowSlotsPerThread = 16;

    struct Range
    {
        size_t key, begin, end;
    };

    // A node's text, into `slots`; or, with `array` set, `range` of it into slots[0].
    struct Task
    {
        const AtNode *node = nullptr;
        std::vector<ParamLine> lines;
        const AtArray *array = nullptr;
        Range range{};
        std::vector<size_t> slots;
    };

    void addNode(const AtNode &node)
    {
        const size_t nodeTask = m_tasks.size();
        m_tasks.push_back({&node, paramLines(node), nullptr, {}, {}});
        const std::vector<ParamLine> &lines = m_tasks.back().lines;
        std::vector<const AtArray *> split;
        for (const ParamLine &line : lines)
        {
            if (line.value && line.value->array && isSplit(*line.value->array, m_binary))
            {
                split.push_back(line.value->array.get());
            }
        }
        addSlot(nodeTask);
        for (const AtArray *array : split)
        {
            for (size_t key = 0; key < array->nkeys; ++key)
            {
                const size_t piece = pieceElements(*array);
                for (size_t begin = 0; begin < array->nelements; begin += piece)
                {
                    const size_t end = std::min<size_t>(begin + piece, array->nelements);
                    m_tasks.push_back({nullptr, {}, array, {key, begin, end}, {}});
                    addSlot(m_tasks.size() - 1);
                }
            }
            addSlot(nodeTask);
        }
    }

    void addSlot(size_t task)
    {
        m_tasks[task].slots.push_back(m_slotTask.size());
        m_slotTask.push_back(task);
    }

    // Formats a task's text, its first slot into `buffer`.
    void format(Task &task, std::string buffer)
    {
        if (task.array)
        {
            appendKeyLinePart(buffer, *task.array, task.range.key, task.range.begin, task.range.end);
            m_slots[task.slots[0]] = std::move(buffer);
            return;
        }
        Pieces pieces = nodeText(*task.node, task.lines, m_binary, std::move(buffer));
        for (size_t i = 0; i < pieces.size(); ++i)
        {
            m_slots[task.slots[i]] = std::move(pieces[i]);
        }
    }

    // With the lock held: whether the next task may start now, within the window.
    bool nextTaskMayStart() const
    {
        return !m_stopped && m_nextTask < m_tasks.size() &&
               m_tasks[m_nextTask].slots[0] < m_writtenSlots + m_window;
    }

    // With the lock held: takes the next task, which must be allowed to start, and runs it without the lock.
    void runNextTask(std::unique_lock<std::mutex> &lock)
    {
        const size_t i = m_nextTask++;
        std::string buffer;
        if (!m_buffers.empty())
        {
            buffer = std::move(m_buffers.back());
            m_buffers.pop_back();
        }
        const bool wakeAnother = nextTaskMayStart();
        lock.unlock();
        if (wakeAnother)
        {
            m_windowMoved.notify_one();
        }
        std::exception_ptr failure;
        try
        {
            format(m_tasks[i], std::move(buffer));
        }
        catch (...)
        {
            failure = std::current_exception();
        }
        lock.lock();
        m_done[i] = true;
        if (failure)
        {
            m_failure = m_failure ? m_failure : failure;
            m_stopped = true;
            m_windowMoved.notify_all();
        }
        m_taskDone.notify_one();
    }

    // Runs tasks until there are none left, or writing has stopped.
    void runTasks()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_stopped && m_nextTask < m_tasks.size())
        {
            if (nextTaskMayStart())
            {
                runNextTask(lock);
            }
            else
            {
                m_windowMoved.wait(lock);
            }
        }
    }

    // Waits for slot `slot` to be done, running its task when no thread has started it; rethrows a task's
    // exception. The writer takes no other task: one far ahead would keep it from writing slots done
    // meanwhile.
    void waitFor(size_t slot, std::unique_lock<std::mutex> &lock)
    {
        const size_t task = m_slotTask[slot];
        for (;;)
        {
            if (m_failure)
            {
                std::rethrow_exception(m_failure);
            }
            if (m_done[task])
            {
                return;
            }
            if (m_nextTask <= task && nextTaskMayStart())
            {
                runNextTask(lock);
            }
            else
            {
                m_taskDone.wait(lock);
            }
        }
    }

    // Marks writing as stopped, so that the other threads stop after their tasks, and wakes those waiting.
    void stop()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stopped = true;
        m_windowMoved.notify_all();
    }

    std::optional<size_t> writeSlots(int fd)
    {
        size_t written = 0;
        try
        {
            for (size_t slot = 0; slot < m_slots.size(); ++slot)
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                waitFor(slot, lock);
                std::string text = std::move(m_slots[slot]);
                lock.unlock();
                if (!writeAll(fd, text.data(), text.size()))
                {
                    stop();
                    return std::nullopt;
                }
                written += text.size();
                text.clear();
                lock.lock();
                m_buffers.push_back(std::move(text));
                m_writtenSlots = slot + 1;
                const bool wake = m_writtenSlots % (m_window / 2) == 0;
                lock.unlock();
                if (wake)
                {
                    m_windowMoved.notify_one();
                }
            }
        }
        catch (...)
        {
            stop();
            throw;
        }
        stop();
        return written;
    }

    bool m_binary;
    std::vector<Task> m_tasks;
    std::vector<size_t> m_slotTask;
    std::vector<std::string> m_slots;
    size_t m_window = 0;
    // Guarded by m_mutex from here on.
    std::mutex m_mutex;
    // Only the writing thread waits for tasks to be done; the others wait for the window to move.
    std::condition_variable m_taskDone;
    std::condition_variable m_windowMoved;
    size_t m_nextTask = 0;
    size_t m_writtenSlots = 0;
    std::vector<bool> m_done;
    std::vector<std::string> m_buffers;
    std::exception_ptr m_failure;
    bool m_stopped = false;
};

// Writes the text to standard output for "-", else to the file, which is truncated first: a failed write
// never leaves new text over the tail of an earlier one.
bool writeText(const char *filename, TextPipeline &text)
{
    if (std::strcmp(filename, "-") == 0)
    {
        return std::fflush(stdout) == 0 && text.write(STDOUT_FILENO);
    }
    const int fd = ::open(filename, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
    {
        return false;
    }
    std::optional<size_t> size;
    try
    {
        size = text.write(fd);
    }
    catch (...)
    {
        ::close(fd);
        throw;
    }
    return ::close(fd) == 0 && size;
}

} // namespace

bool AiSceneWrite(AtUniverse *universeArg, const char *filename, const AtParamValueMap *params)
{
    AiInternal::UniverseReadLock readLock;
    AtUniverse *universe = AiInternal::universeFor("AiSceneWrite", universeArg);
    if (!universe)
    {
        return false;
    }
    if (!filename)
    {
        AiMsgError("AiSceneWrite: null file name");
        return false;
    }
    bool binary = false;
    AiParamValueMapGetBool(params, g_binaryArnoldString, &binary);
    bool written = false;
    {
        std::lock_guard<std::mutex> lock(universe->mutex);
        TextPipeline text(sortedNodes(*universe), binary);
        written = writeText(filename, text);
    }
    if (!written)
    {
        AiMsgError("AiSceneWrite: cannot write \"%s\"", filename);
        return false;
    }
    return true;
}
