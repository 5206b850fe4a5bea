// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// GeometricTypedData<T>: TypedData<T> that also says how its values are to be read geometrically (points,
// normals, vectors, colours or texture coordinates). The interpretation travels with copies and takes part in
// isEqualTo() and hash() (appended after the value, as a 32-bit integer). Storage and threads as TypedData.

#include "Tovlin/TypedData.h"

/// Names GeometricTypedData<VALUE> as NAME with the id NAME##TypeId, declares NAME##Ptr and ConstNAME##Ptr,
/// and declares the instantiation that the library provides.
#define TOVLIN_DECLARE_GEOMETRIC_TYPED_DATA(NAME, VALUE)                                                     \
    template<>                                                                                               \
    struct GeometricTypedDataTraits<VALUE>                                                                   \
    {                                                                                                        \
        static constexpr TypeId typeId = NAME##TypeId;                                                       \
        static constexpr const char *typeName = #NAME;                                                       \
    };                                                                                                       \
    extern template class TOVLIN_API GeometricTypedData<VALUE>;                                              \
    typedef GeometricTypedData<VALUE> NAME;                                                                  \
    TOVLIN_DECLARE_PTR(NAME)

namespace Tovlin
{

namespace GeometricData
{

/// How geometric values are to be read.
enum Interpretation
{
    None = 0,
    Point = 1,
    Normal = 2,
    Vector = 3,
    Color = 4,
    UV = 5,
};

} // namespace GeometricData

/// The id and name of GeometricTypedData<T>, given by TOVLIN_DECLARE_GEOMETRIC_TYPED_DATA.
template<class T>
struct GeometricTypedDataTraits;

/// TypedData<T> with a geometric interpretation.
template<class T>
class TOVLIN_API GeometricTypedData : public TypedData<T>
{
public:
    typedef boost::intrusive_ptr<GeometricTypedData> Ptr;
    typedef boost::intrusive_ptr<const GeometricTypedData> ConstPtr;
    typedef TypedData<T> BaseClass;

    GeometricTypedData() : m_interpretation(GeometricData::None) {}
    explicit GeometricTypedData(const T &value,
                                GeometricData::Interpretation interpretation = GeometricData::None)
        : TypedData<T>(value), m_interpretation(interpretation)
    {
    }
    explicit GeometricTypedData(T &&value, GeometricData::Interpretation interpretation = GeometricData::None)
        : TypedData<T>(std::move(value)), m_interpretation(interpretation)
    {
    }
    ~GeometricTypedData() override = default;

    static TypeId staticTypeId() { return GeometricTypedDataTraits<T>::typeId; }
    static const char *staticTypeName() { return GeometricTypedDataTraits<T>::typeName; }
    TypeId typeId() const override { return staticTypeId(); }
    const char *typeName() const override { return staticTypeName(); }
    bool isInstanceOf(TypeId typeId) const override
    {
        return typeId == staticTypeId() || TypedData<T>::isInstanceOf(typeId);
    }
    bool isInstanceOf(const char *typeName) const override
    {
        return (typeName && !std::strcmp(typeName, staticTypeName())) || TypedData<T>::isInstanceOf(typeName);
    }

    Ptr copy() const { return boost::static_pointer_cast<GeometricTypedData>(Object::copy()); }
    bool isEqualTo(const Object *other) const override
    {
        return TypedData<T>::isEqualTo(other) &&
               m_interpretation == static_cast<const GeometricTypedData *>(other)->m_interpretation;
    }

    void hash(MurmurHash &h) const override
    {
        TypedData<T>::hash(h);
        h.append(int32_t(m_interpretation));
    }
    using Object::hash;

    GeometricData::Interpretation getInterpretation() const { return m_interpretation; }
    void setInterpretation(GeometricData::Interpretation interpretation)
    {
        m_interpretation = interpretation;
    }

protected:
    GeometricTypedData(const GeometricTypedData &other) = default;

    ObjectPtr doCopy() const override { return new GeometricTypedData(*this); }

private:
    GeometricData::Interpretation m_interpretation;
};

} // namespace Tovlin
