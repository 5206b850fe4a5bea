// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "Tovlin/CompoundData.h"

namespace Tovlin
{

// Compares, copies and hashes maps from names to data, both for the TypedData class instantiated
// at the end and for classes that hold such a map directly. Null entries are allowed: two nulls
// under the same name are equal, a null stays null in the duplicate, and the hash records it.
bool ValueTraits<CompoundDataMap>::equal(const CompoundDataMap &a, const CompoundDataMap &b)
{
    if (a.size() != b.size())
    {
        return false;
    }
    // The size check above lets one end test serve both iterators.
    for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib)
    {
        if (ia->first != ib->first)
        {
            return false;
        }
        const bool bothNull = !ia->second && !ib->second;
        if (!bothNull && !(ia->second && ia->second->isEqualTo(ib->second.get())))
        {
            return false;
        }
    }
    return true;
}

CompoundDataMap ValueTraits<CompoundDataMap>::duplicate(const CompoundDataMap &value)
{
    CompoundDataMap result;
    for (const auto &[name, data] : value)
    {
        result.emplace_hint(result.end(), name, data ? data->copy() : nullptr);
    }
    return result;
}

void ValueTraits<CompoundDataMap>::hash(MurmurHash &h, const CompoundDataMap &value)
{
    h.append(uint64_t(value.size()));
    for (const auto &[name, data] : value)
    {
        h.append(name.string());
        // The flag marks whether a data hash follows, so a null entry still contributes more than
        // its name.
        h.append(bool(data));
        if (data)
        {
            data->hash(h);
        }
    }
}

template class TypedData<CompoundDataMap>;

} // namespace Tovlin
