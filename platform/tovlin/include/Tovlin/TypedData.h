// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// TypedData<T>: a Data object holding one value of type T.
//
// Storage is copy on write: copy() and the copy constructor share the value, and the first writable() of an
// object whose value is shared makes that object its own copy first. readable() never copies and is the
// ordinary way in; writable() is the explicit way to modify. The sharing is thread safe like a shared_ptr:
// copies of one value may be read and released from many threads at once, while any one object is written by
// one thread at a time with no concurrent readers of that object.
//
// hash() appends the type id, then the hash of the value (ValueTraits<T>::hash) as a MurmurHash. The hash of
// a value is worked out once and kept with the value, shared by its copies (readers on several threads may
// ask at once), until writable() is next called: modify a value only between writable() and the next hash().
//
// Each value type has a name and an id (SimpleTypedData.h, VectorTypedData.h, CompoundData.h, SplineData.h),
// declared with TOVLIN_DECLARE_TYPED_DATA and instantiated once in the library.

#include "Tovlin/Data.h"

#include <atomic>
#include <cstddef>
#include <utility>
#include <vector>

/// Names TypedData<VALUE> as NAME with the id NAME##TypeId, declares NAME##Ptr and ConstNAME##Ptr, and
/// declares the instantiation that the library provides.
#define TOVLIN_DECLARE_TYPED_DATA(NAME, VALUE)                                                               \
    template<>                                                                                               \
    struct TypedDataTraits<VALUE>                                                                            \
    {                                                                                                        \
        static constexpr TypeId typeId = NAME##TypeId;                                                       \
        static constexpr const char *typeName = #NAME;                                                       \
    };                                                                                                       \
    extern template class TOVLIN_API TypedData<VALUE>;                                                       \
    typedef TypedData<VALUE> NAME;                                                                           \
    TOVLIN_DECLARE_PTR(NAME)

namespace Tovlin
{

/// The id and name of TypedData<T>, given for each value type by TOVLIN_DECLARE_TYPED_DATA.
template<class T>
struct TypedDataTraits;

/// The value of a default-constructed TypedData<T>. T() unless specialised (Imath vectors and colours, whose
/// default constructors leave them uninitialised, are zero; see SimpleTypedData.h).
template<class T>
struct DefaultValue
{
    static T get() { return T(); }
};

/// How TypedData<T> measures, compares and duplicates its value. This primary template serves single values.
template<class T>
struct ValueTraits
{
    static std::size_t size(const T &) { return 1; }
    static const void *address(const T &value) { return &value; }
    static bool equal(const T &a, const T &b) { return a == b; }
    /// The copy made when a shared value is first written.
    static T duplicate(const T &value) { return value; }
    static void hash(MurmurHash &h, const T &value) { h.append(value); }
    /// Whether the hash may be kept with the value: false where the value refers to objects that can change
    /// without writable().
    static constexpr bool keepHash = true;
};

template<class E>
struct ValueTraits<std::vector<E>>
{
    static std::size_t size(const std::vector<E> &value) { return value.size(); }
    static const void *address(const std::vector<E> &value) { return value.empty() ? nullptr : value.data(); }
    static bool equal(const std::vector<E> &a, const std::vector<E> &b) { return a == b; }
    static std::vector<E> duplicate(const std::vector<E> &value) { return value; }
    static void hash(MurmurHash &h, const std::vector<E> &value) { h.append(value); }
    static constexpr bool keepHash = true;
};

/// std::vector<bool> packs its elements into bits: it has no element address.
template<>
struct ValueTraits<std::vector<bool>>
{
    static std::size_t size(const std::vector<bool> &value) { return value.size(); }
    static const void *address(const std::vector<bool> &) { return nullptr; }
    static bool equal(const std::vector<bool> &a, const std::vector<bool> &b) { return a == b; }
    static std::vector<bool> duplicate(const std::vector<bool> &value) { return value; }
    static void hash(MurmurHash &h, const std::vector<bool> &value) { h.append(value); }
    static constexpr bool keepHash = true;
};

/// Data holding one value of type T, with copy-on-write storage.
template<class T>
class TOVLIN_API TypedData : public Data
{
public:
    typedef T ValueType;
    typedef boost::intrusive_ptr<TypedData> Ptr;
    typedef boost::intrusive_ptr<const TypedData> ConstPtr;
    typedef Data BaseClass;

    /// Holds DefaultValue<T>::get().
    TypedData() : m_storage(new Storage(DefaultValue<T>::get())) {}
    explicit TypedData(const T &value) : m_storage(new Storage(value)) {}
    explicit TypedData(T &&value) : m_storage(new Storage(std::move(value))) {}
    ~TypedData() override = default;

    static TypeId staticTypeId() { return TypedDataTraits<T>::typeId; }
    static const char *staticTypeName() { return TypedDataTraits<T>::typeName; }
    TypeId typeId() const override { return staticTypeId(); }
    const char *typeName() const override { return staticTypeName(); }
    bool isInstanceOf(TypeId typeId) const override
    {
        return typeId == staticTypeId() || Data::isInstanceOf(typeId);
    }
    bool isInstanceOf(const char *typeName) const override
    {
        return (typeName && !std::strcmp(typeName, staticTypeName())) || Data::isInstanceOf(typeName);
    }

    /// A new object sharing this one's value until either is written.
    Ptr copy() const { return boost::static_pointer_cast<TypedData>(Object::copy()); }
    bool isEqualTo(const Object *other) const override
    {
        return Data::isEqualTo(other) &&
               ValueTraits<T>::equal(readable(), static_cast<const TypedData *>(other)->readable());
    }

    void hash(MurmurHash &h) const override
    {
        Data::hash(h);
        const ValueHash value = valueHash();
        h.append(value.h1).append(value.h2);
    }
    using Object::hash;

    /// The value; valid until the next writable() of this object or its destruction.
    const T &readable() const { return m_storage->value; }
    /// The value for modification; first makes it this object's own when it is shared with copies.
    T &writable()
    {
        if (m_storage->refCount() > 1)
        {
            m_storage = new Storage(ValueTraits<T>::duplicate(m_storage->value));
        }
        m_storage->hashState.store(Storage::NoHash, std::memory_order_relaxed);
        return m_storage->value;
    }

protected:
    /// Shares the value of `other`.
    TypedData(const TypedData &other) = default;

    ObjectPtr doCopy() const override { return new TypedData(*this); }

private:
    std::size_t elementCount() const override { return ValueTraits<T>::size(readable()); }
    const void *firstElement() const override { return ValueTraits<T>::address(readable()); }

    // The digest of the hash of the value alone, kept in the storage by the first reader to store it.
    struct ValueHash
    {
        uint64_t h1;
        uint64_t h2;
    };
    ValueHash valueHash() const
    {
        const Storage &storage = *m_storage;
        if (ValueTraits<T>::keepHash && storage.hashState.load(std::memory_order_acquire) == Storage::Kept)
        {
            return storage.hash;
        }
        MurmurHash h;
        ValueTraits<T>::hash(h, storage.value);
        const MurmurHash::Digest digest = h.digest();
        const ValueHash value{digest.h1, digest.h2};
        int expected = Storage::NoHash;
        if (ValueTraits<T>::keepHash &&
            storage.hashState.compare_exchange_strong(expected, Storage::Keeping, std::memory_order_acquire))
        {
            storage.hash = value;
            storage.hashState.store(Storage::Kept, std::memory_order_release);
        }
        return value;
    }

    /// One value and the number of TypedData objects that share it.
    struct Storage
    {
        explicit Storage(const T &v) : value(v) {}
        explicit Storage(T &&v) : value(std::move(v)) {}

        std::size_t refCount() const { return count.load(std::memory_order_acquire); }
        friend void intrusive_ptr_add_ref(const Storage *storage)
        {
            storage->count.fetch_add(1, std::memory_order_relaxed);
        }
        friend void intrusive_ptr_release(const Storage *storage)
        {
            if (storage->count.fetch_sub(1, std::memory_order_acq_rel) == 1)
            {
                delete storage;
            }
        }

        enum HashState
        {
            NoHash,
            Keeping,
            Kept,
        };

        mutable std::atomic<std::size_t> count{0};
        T value;
        mutable std::atomic<int> hashState{NoHash};
        mutable ValueHash hash;
    };

    boost::intrusive_ptr<Storage> m_storage;
};

} // namespace Tovlin
