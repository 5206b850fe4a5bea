// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "Tovlin/SimpleTypedData.h"

namespace Tovlin
{

// Explicit instantiation emits all members of these single-value data classes in this translation
// unit, so the member definitions visible here serve other units that link to it. A newly
// supported value type needs its own line.
template class TypedData<bool>;
template class TypedData<int>;
template class TypedData<unsigned int>;
template class TypedData<float>;
template class TypedData<double>;
template class TypedData<std::string>;
template class TypedData<Imath::V2f>;
template class TypedData<Imath::V2i>;
template class TypedData<Imath::V3f>;
template class TypedData<Imath::V3i>;
template class TypedData<Imath::Color3f>;
template class TypedData<Imath::Color4f>;
template class TypedData<Imath::M44f>;
template class TypedData<Imath::M44d>;

} // namespace Tovlin
