// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// Reference counting for the object model.
//
// Objects derive from RefCounted and are held by boost::intrusive_ptr. The count is atomic, so pointers to
// one object may be copied and released from many threads at once; the object is deleted when the last
// pointer goes. A new object starts with a count of 0: hand it to an intrusive_ptr straight away. Copying an
// object never copies its count.
//
// Every class X has the typedefs XPtr and ConstXPtr (boost::intrusive_ptr<X> and boost::intrusive_ptr<const
// X>), made with TOVLIN_DECLARE_PTR(X) at namespace scope.

#include "Tovlin/Export.h"

#include <boost/intrusive_ptr.hpp>

#include <atomic>
#include <cstddef>

/// Declares XPtr and ConstXPtr for the class X of the enclosing namespace.
#define TOVLIN_DECLARE_PTR(TYPE)                                                                             \
    typedef boost::intrusive_ptr<TYPE> TYPE##Ptr;                                                            \
    typedef boost::intrusive_ptr<const TYPE> Const##TYPE##Ptr;

namespace Tovlin
{

/// Base of every reference-counted class.
class TOVLIN_API RefCounted
{
public:
    RefCounted() : m_refCount(0) {}
    /// A copy starts unreferenced, whatever the count of the original.
    RefCounted(const RefCounted &) : m_refCount(0) {}
    RefCounted &operator=(const RefCounted &) { return *this; }
    virtual ~RefCounted();

    void addRef() const { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    /// Drops one reference and deletes the object when it was the last.
    void removeRef() const
    {
        if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        {
            delete this;
        }
    }
    /// The current number of references.
    std::size_t refCount() const { return m_refCount.load(std::memory_order_acquire); }

private:
    mutable std::atomic<std::size_t> m_refCount;
};

TOVLIN_DECLARE_PTR(RefCounted)

inline void intrusive_ptr_add_ref(const RefCounted *r)
{
    r->addRef();
}

inline void intrusive_ptr_release(const RefCounted *r)
{
    r->removeRef();
}

} // namespace Tovlin
