// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "ai_types.h"

#include <array>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>

namespace
{

// Each interned text is stored after its header, and AtString points at the text.
struct InternedHeader
{
    size_t hash;
    size_t length;
};

// Picks the shard as hash % 64, so threads interning texts of different shards do not wait for
// each other.
constexpr size_t g_shardCount = 64;

struct Shard
{
    std::mutex mutex;
    // Each key views the interned copy that is also its value, so it lives as long as the entry.
    std::unordered_map<std::string_view, const char *> texts;
};

// Never destroyed, so that AtString constants stay valid in static destructors of other libraries.
std::array<Shard, g_shardCount> &shards()
{
    static auto *table = new std::array<Shard, g_shardCount>;
    return *table;
}

const char *intern(std::string_view text, size_t hash)
{
    // The extra byte holds the terminator: "abc" takes the header plus 4 bytes.
    char *block = static_cast<char *>(::operator new(sizeof(InternedHeader) + text.size() + 1));
    auto *header = reinterpret_cast<InternedHeader *>(block);
    header->hash = hash;
    header->length = text.size();
    char *data = block + sizeof(InternedHeader);
    std::memcpy(data, text.data(), text.size());
    data[text.size()] = '\0';
    return data;
}

const InternedHeader *headerOf(const char *data)
{
    return reinterpret_cast<const InternedHeader *>(data - sizeof(InternedHeader));
}

} // namespace

const char *AiCreateAtStringData_private(const char *text)
{
    // Null and empty texts share the null pointer, for which length and hash are both 0.
    if (!text || !*text)
    {
        return nullptr;
    }
    const std::string_view view(text);
    const size_t hash = std::hash<std::string_view>()(view);
    Shard &shard = shards()[hash % g_shardCount];
    // Held from the search to the insertion, or two threads could each intern the same text and
    // equal texts would get different pointers.
    std::lock_guard<std::mutex> lock(shard.mutex);
    auto it = shard.texts.find(view);
    if (it != shard.texts.end())
    {
        return it->second;
    }
    const char *data = intern(view, hash);
    // The key must view the new copy, because the caller's text may not outlive this call.
    shard.texts.emplace(std::string_view(data, view.size()), data);
    return data;
}

size_t AiAtStringLength(const char *data)
{
    // A non-null pointer must come from intern(), since the header is read from the bytes just
    // before it.
    return data ? headerOf(data)->length : 0;
}

size_t AiAtStringHash(const char *data)
{
    return data ? headerOf(data)->hash : 0;
}

AtMatrix AiM4Identity()
{
    AtMatrix m{};
    for (int i = 0; i < 4; ++i)
    {
        m[i][i] = 1.0f;
    }
    return m;
}
