// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// Primitive: the abstract base of geometry (meshes, curves, points, spheres). A primitive holds its primitive
// variables by name; interpolationSize() says how many values a variable of each interpolation must hold on
// it:
//   Constant     one value for the whole primitive,
//   Uniform      one per face (mesh), curve (curves) or one in all (points, sphere),
//   Vertex       one per vertex (control point),
//   Varying      one per point where the surface or curve is evaluated (differs from Vertex on cubic curves),
//   FaceVarying  one per face-corner (mesh) or as Varying.
//
// copy() copies every variable's data and indices with copy(): storage is shared until written, so the copy
// of a big primitive costs no element copies. Errors are reported by throwing Tovlin::Exception. A primitive
// may be read from many threads at once.

#include "TovlinScene/PrimitiveVariable.h"
#include "TovlinScene/VisibleRenderable.h"

#include <cstddef>
#include <string>

namespace TovlinScene
{

class Primitive;
TOVLIN_DECLARE_PTR(Primitive)

class TOVLINSCENE_API Primitive : public VisibleRenderable
{
    TOVLIN_DECLARE_RUNTIME_TYPED(Primitive, VisibleRenderable)

public:
    ~Primitive() override;

    PrimitiveVariableMap variables;

    /// The number of values a variable of `interpolation` holds on this primitive; 0 for Invalid.
    virtual std::size_t interpolationSize(PrimitiveVariable::Interpolation interpolation) const = 0;

    /// The data of the variable `name` as a T. Null when the name is absent, when `requiredInterpolation` is
    /// not Invalid and differs from the variable's, or when the data is null or no T. Throws
    /// Tovlin::Exception "Primitive::variableData() can only be used for non-indexed variables. Use
    /// Primitive::expandedVariableData() or access Primitive::variables directly. Primitive variable name:
    /// '<name>'" when the variable has indices (tested after the interpolation and before the type).
    template<typename T>
    const T *
    variableData(const std::string &name,
                 PrimitiveVariable::Interpolation requiredInterpolation = PrimitiveVariable::Invalid) const
    {
        const PrimitiveVariable *variable = findVariable(name, requiredInterpolation);
        if (!variable)
        {
            return nullptr;
        }
        if (variable->indices)
        {
            throwIndexed(name);
        }
        return Tovlin::runTimeCast<const T>(variable->data.get());
    }

    /// As the const form, for modification through writable().
    template<typename T>
    T *variableData(const std::string &name,
                    PrimitiveVariable::Interpolation requiredInterpolation = PrimitiveVariable::Invalid)
    {
        return const_cast<T *>(
            static_cast<const Primitive *>(this)->variableData<T>(name, requiredInterpolation));
    }

    /// The data of the variable `name` as a T with its indices applied (PrimitiveVariable::expandedData()),
    /// for indexed and plain variables alike. Null in the cases where variableData() gives null; throws as
    /// expandedData().
    template<typename T>
    boost::intrusive_ptr<const T> expandedVariableData(
        const std::string &name,
        PrimitiveVariable::Interpolation requiredInterpolation = PrimitiveVariable::Invalid) const
    {
        const PrimitiveVariable *variable = findVariable(name, requiredInterpolation);
        if (!variable || !Tovlin::runTimeCast<const T>(variable->data.get()))
        {
            return nullptr;
        }
        return boost::static_pointer_cast<const T>(variable->expandedData());
    }

    /// True when the variable has data, a valid interpolation, indices inside its data, and (for
    /// interpolations other than Constant) vector data whose element count (or index count, when indexed) is
    /// interpolationSize(interpolation).
    bool isPrimitiveVariableValid(const PrimitiveVariable &variable) const;

    /// Same class and equal variables; derived classes add their topology.
    bool isEqualTo(const Tovlin::Object *other) const override;
    /// After the type id: the variable count as a 64-bit integer, then each variable in name order: its name
    /// as a string, its interpolation as a 32-bit integer, then for its data and then its indices false when
    /// null, else true and their hash. Derived classes append their topology after it.
    void hash(Tovlin::MurmurHash &h) const override;

protected:
    Primitive() = default;
    /// Copies each variable's data and indices with copy().
    Primitive(const Primitive &other);

private:
    /// The variable `name` when present and of `requiredInterpolation` (any when Invalid), else null.
    const PrimitiveVariable *findVariable(const std::string &name,
                                          PrimitiveVariable::Interpolation requiredInterpolation) const;
    [[noreturn]] static void throwIndexed(const std::string &name);
};

} // namespace TovlinScene
