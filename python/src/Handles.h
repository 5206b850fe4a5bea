// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// Renderer nodes as the ai and TovlinArnold modules hand them to Python: opaque handles that remember the
// universe generation they were made in, checked on every use.

#include "RendererValues.h"

namespace TovlinPython
{

/// Thrown for a renderer handle whose universe has ended; raised in Python as ai.UniverseEndedError.
/// Visible, so that every module catches the one type.
class __attribute__((visibility("default"))) UniverseEnded : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

/// A renderer node as Python holds it: the node and the universe generation it was made in.
struct NodeHandle
{
    AtNode *node;
    std::uint64_t generation;
    std::string name;
};

/// A handle of `node` (null gives none) in the current universe. Call with the universe held.
inline std::optional<NodeHandle> makeHandle(AtNode *node)
{
    if (!node)
    {
        return std::nullopt;
    }
    return NodeHandle{node, universeState().generation.load(), AiNodeGetName(node)};
}

/// The node of `handle`, or UniverseEnded when its universe has ended. Call with the universe held.
inline AtNode *checkedNode(const NodeHandle &handle)
{
    if (handle.generation != universeState().generation.load() || !AiUniverseIsActive())
    {
        throw UniverseEnded("The node \"" + handle.name + "\" belongs to a renderer universe that has ended");
    }
    return handle.node;
}

/// As above; null for no handle.
inline AtNode *checkedNode(const NodeHandle *handle)
{
    return handle ? checkedNode(*handle) : nullptr;
}

/// An array owned by Python until it is handed to a node.
class ArrayHandle
{
public:
    explicit ArrayHandle(AtArray *array) : m_array(array) {}
    ~ArrayHandle()
    {
        if (m_array)
        {
            AiArrayDestroy(m_array);
        }
    }
    ArrayHandle(const ArrayHandle &) = delete;
    ArrayHandle &operator=(const ArrayHandle &) = delete;

    AtArray *get() const
    {
        if (!m_array)
        {
            throw py::value_error("This AtArray was handed to a node by AiNodeSetArray and belongs to it");
        }
        return m_array;
    }

    AtArray *release()
    {
        AtArray *array = get();
        m_array = nullptr;
        return array;
    }

private:
    AtArray *m_array;
};

} // namespace TovlinPython
