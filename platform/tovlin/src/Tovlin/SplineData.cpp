#include "Tovlin/SplineData.h"

namespace Tovlin
{

template class TypedData<Splineff>;

} // namespace Tovlin
