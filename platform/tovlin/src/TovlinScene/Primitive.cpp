// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "TovlinScene/Primitive.h"

#include "DataDispatch.h"

#include <boost/format.hpp>

using namespace Tovlin;
using namespace TovlinScene;

namespace
{

// An empty index list passes, whatever the data size. With dataSize 4, {0, 3} passes while {0, 4}
// and {-1} fail.
bool indicesInRange(const std::vector<int> &indices, std::size_t dataSize)
{
    for (int index : indices)
    {
        if (index < 0 || std::size_t(index) >= dataSize)
        {
            return false;
        }
    }
    return true;
}

} // namespace

Primitive::~Primitive() = default;

// Each variable's data and indices are replaced by copies, so an edit through the new primitive
// does not reach those of `other`. Null pointers stay null.
Primitive::Primitive(const Primitive &other) : VisibleRenderable(other), variables(other.variables)
{
    for (auto &[name, variable] : variables)
    {
        if (variable.data)
        {
            variable.data = variable.data->copy();
        }
        if (variable.indices)
        {
            variable.indices = variable.indices->copy();
        }
    }
}

bool Primitive::isPrimitiveVariableValid(const PrimitiveVariable &variable) const
{
    // The null test comes first because the type and size of the data are read below.
    if (!variable.data || variable.interpolation < PrimitiveVariable::Constant ||
        variable.interpolation > PrimitiveVariable::FaceVarying)
    {
        return false;
    }
    const bool vector = Detail::isVectorData(variable.data.get());
    const std::size_t dataSize = Tovlin::size(variable.data.get());
    // Indices need vector data to point into, and each must name an existing element.
    if (variable.indices && !(vector && indicesInRange(variable.indices->readable(), dataSize)))
    {
        return false;
    }
    if (variable.interpolation == PrimitiveVariable::Constant)
    {
        return true;
    }
    // An indexed variable is measured by its indices: 2 values with 4 indices count as 4.
    const std::size_t count = variable.indices ? variable.indices->readable().size() : dataSize;
    return vector && count == interpolationSize(variable.interpolation);
}

// The base comparison must stay first, since the cast relies on it having accepted `other`.
bool Primitive::isEqualTo(const Object *other) const
{
    return VisibleRenderable::isEqualTo(other) &&
           variables == static_cast<const Primitive *>(other)->variables;
}

void Primitive::hash(MurmurHash &h) const
{
    VisibleRenderable::hash(h);
    h.append(uint64_t(variables.size()));
    for (const auto &[name, variable] : variables)
    {
        h.append(name).append(int32_t(variable.interpolation));
        for (const Data *data :
             std::initializer_list<const Data *>{variable.data.get(), variable.indices.get()})
        {
            // The presence flag marks which of the two pointers is set, so data without indices
            // feeds the hash a different sequence from data with them.
            h.append(bool(data));
            if (data)
            {
                data->hash(h);
            }
        }
    }
}

// Passing Invalid accepts whatever interpolation the variable has. The result points into
// `variables`, so it dangles once that entry is erased.
const PrimitiveVariable *Primitive::findVariable(const std::string &name,
                                                 PrimitiveVariable::Interpolation requiredInterpolation) const
{
    auto it = variables.find(name);
    if (it == variables.end())
    {
        return nullptr;
    }
    if (requiredInterpolation != PrimitiveVariable::Invalid &&
        it->second.interpolation != requiredInterpolation)
    {
        return nullptr;
    }
    return &it->second;
}

void Primitive::throwIndexed(const std::string &name)
{
    throw Exception(boost::str(
        boost::format("Primitive::variableData() can only be used for non-indexed variables. Use "
                      "Primitive::expandedVariableData() or access Primitive::variables directly. Primitive "
                      "variable name: '%1%'") %
        name));
}
