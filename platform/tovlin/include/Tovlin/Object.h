// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// Run-time typed, reference-counted objects.
//
// Every class answers typeId() and typeName() for the object's own class, and staticTypeId() and
// staticTypeName() for the class named; isInstanceOf() is true for the object's class and every base class.
// runTimeCast<T>() converts by isInstanceOf (not by C++ RTTI) and gives null for a null pointer or an object
// of another class. copy() makes an independent object of the same class (data storage is shared until
// written, see TypedData.h). hash() names the content (MurmurHash.h). The type queries are const and thread
// safe; an object may be read from many threads at once, but not read while another thread modifies it.

#include "Tovlin/Export.h"
#include "Tovlin/MurmurHash.h"
#include "Tovlin/RefCounted.h"
#include "Tovlin/TypeIds.h"

#include <cstring>

/// Declares the run-time type members of TYPE, derived from BASE, with the id TYPE##TypeId and the name
/// "TYPE": Ptr and ConstPtr, staticTypeId(), staticTypeName(), the typeId() / typeName() / isInstanceOf()
/// overrides, a copy() that returns a TYPE pointer, and both forms of hash() in view.
#define TOVLIN_DECLARE_RUNTIME_TYPED(TYPE, BASE)                                                             \
public:                                                                                                      \
    typedef boost::intrusive_ptr<TYPE> Ptr;                                                                  \
    typedef boost::intrusive_ptr<const TYPE> ConstPtr;                                                       \
    typedef BASE BaseClass;                                                                                  \
    static Tovlin::TypeId staticTypeId()                                                                     \
    {                                                                                                        \
        return Tovlin::TYPE##TypeId;                                                                         \
    }                                                                                                        \
    static const char *staticTypeName()                                                                      \
    {                                                                                                        \
        return #TYPE;                                                                                        \
    }                                                                                                        \
    Tovlin::TypeId typeId() const override                                                                   \
    {                                                                                                        \
        return staticTypeId();                                                                               \
    }                                                                                                        \
    const char *typeName() const override                                                                    \
    {                                                                                                        \
        return staticTypeName();                                                                             \
    }                                                                                                        \
    bool isInstanceOf(Tovlin::TypeId typeId) const override                                                  \
    {                                                                                                        \
        return typeId == staticTypeId() || BASE::isInstanceOf(typeId);                                       \
    }                                                                                                        \
    bool isInstanceOf(const char *typeName) const override                                                   \
    {                                                                                                        \
        return (typeName && !std::strcmp(typeName, staticTypeName())) || BASE::isInstanceOf(typeName);       \
    }                                                                                                        \
    Ptr copy() const                                                                                         \
    {                                                                                                        \
        return boost::static_pointer_cast<TYPE>(Tovlin::Object::copy());                                     \
    }                                                                                                        \
    using Tovlin::Object::hash;

namespace Tovlin
{

class Object;
TOVLIN_DECLARE_PTR(Object)

/// The root of the object model.
class TOVLIN_API Object : public RefCounted
{
public:
    typedef ObjectPtr Ptr;
    typedef ConstObjectPtr ConstPtr;

    ~Object() override;

    static TypeId staticTypeId() { return ObjectTypeId; }
    static const char *staticTypeName() { return "Object"; }
    /// The id of the object's own class.
    virtual TypeId typeId() const { return staticTypeId(); }
    /// The name of the object's own class, for example "FloatVectorData".
    virtual const char *typeName() const { return staticTypeName(); }
    /// True when the object's class is `typeId` or derives from it.
    virtual bool isInstanceOf(TypeId typeId) const { return typeId == ObjectTypeId; }
    /// True when the object's class is named `typeName` or derives from that class; false for null.
    virtual bool isInstanceOf(const char *typeName) const
    {
        return typeName && !std::strcmp(typeName, staticTypeName());
    }

    /// A new object of the same class with the same content; never shares mutable state with this one.
    ObjectPtr copy() const { return doCopy(); }
    /// True when `other` is of the same class and holds equal content; false for null.
    virtual bool isEqualTo(const Object *other) const;

    /// The hash of the object's class and content, the same in every process: objects of one class whose
    /// content has the same values (to the bit) hash alike, and a change of any one value changes it.
    MurmurHash hash() const;
    /// Appends to `h` the type id as a 32-bit integer, then the content: each class appends its own after
    /// its base class's, in the order its documentation gives.
    virtual void hash(MurmurHash &h) const { h.append(uint32_t(typeId())); }

protected:
    Object() = default;
    Object(const Object &) = default;

    /// Makes the copy for copy(); every concrete class implements it.
    virtual ObjectPtr doCopy() const = 0;
};

/// `object` as a T when it is an instance of T, else null.
template<class T>
T *runTimeCast(Object *object)
{
    return object && object->isInstanceOf(T::staticTypeId()) ? static_cast<T *>(object) : nullptr;
}

/// `object` as a const T when it is an instance of T, else null.
template<class T>
const T *runTimeCast(const Object *object)
{
    return object && object->isInstanceOf(T::staticTypeId()) ? static_cast<const T *>(object) : nullptr;
}

/// The object held by `object` as a T (const when S is const) when it is an instance of T, else null. The
/// pointer stays valid only as long as some reference keeps the object alive.
template<class T, class S>
auto runTimeCast(const boost::intrusive_ptr<S> &object)
{
    return runTimeCast<T>(object.get());
}

} // namespace Tovlin
