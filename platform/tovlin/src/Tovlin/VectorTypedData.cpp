// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "Tovlin/VectorTypedData.h"

namespace Tovlin
{

// Emits all members of the array data classes here, one instantiation for each element type, for
// other units to link against.
template class TypedData<std::vector<bool>>;
template class TypedData<std::vector<int>>;
template class TypedData<std::vector<unsigned int>>;
template class TypedData<std::vector<float>>;
template class TypedData<std::vector<double>>;
template class TypedData<std::vector<std::string>>;
template class TypedData<std::vector<Imath::V2f>>;
template class TypedData<std::vector<Imath::V3f>>;
template class TypedData<std::vector<Imath::V2i>>;
template class TypedData<std::vector<Imath::V3i>>;
template class TypedData<std::vector<Imath::Color3f>>;
template class TypedData<std::vector<Imath::Color4f>>;
template class TypedData<std::vector<Imath::M44f>>;
template class TypedData<std::vector<Imath::M44d>>;

// Only the 2D and 3D float vectors also get the geometric class, which carries an interpretation
// beside its values; the plain classes above remain separate types.
template class GeometricTypedData<std::vector<Imath::V2f>>;
template class GeometricTypedData<std::vector<Imath::V3f>>;

} // namespace Tovlin
