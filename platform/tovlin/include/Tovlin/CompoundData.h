// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// CompoundData: data holding a map from names to other data, iterated in name order (byte-wise).
//
// Copies share the map until one is written, like any TypedData. When a shared map is first written, its
// entries are copied with copy() as well (sharing their storage in turn), so writing an entry of one copy
// never shows through another. Null entries are allowed and stay null.

#include "Tovlin/InternedString.h"
#include "Tovlin/TypedData.h"

#include <map>

namespace Tovlin
{

typedef std::map<InternedString, DataPtr> CompoundDataMap;

template<>
struct TOVLIN_API ValueTraits<CompoundDataMap>
{
    static std::size_t size(const CompoundDataMap &value) { return value.size(); }
    static const void *address(const CompoundDataMap &) { return nullptr; }
    /// Same names, and entries equal by isEqualTo() (or both null).
    static bool equal(const CompoundDataMap &a, const CompoundDataMap &b);
    /// The map with every entry replaced by its copy().
    static CompoundDataMap duplicate(const CompoundDataMap &value);
    /// The entry count as a 64-bit integer, then each entry in name order: its name as a string, then
    /// false for a null entry or true and the entry's hash.
    static void hash(MurmurHash &h, const CompoundDataMap &value);
    /// Entries can be written without the map's writable(), so the map's hash is not kept.
    static constexpr bool keepHash = false;
};

TOVLIN_DECLARE_TYPED_DATA(CompoundData, CompoundDataMap)

} // namespace Tovlin
