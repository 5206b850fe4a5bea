// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "BlendCamera.h"

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <unordered_map>
#include <vector>

using namespace TovlinArnoldTool;

namespace
{

// A larger file is not read: its scene camera stays unknown.
const size_t g_largestFile = size_t(1) << 30;

/// The file's bytes, decompressed when it is gzip-compressed; empty when it cannot be read.
std::string fileBytes(const std::string &path)
{
    // Fewer than two bytes cannot be a Blender file, so a missing, empty or one-byte file ends
    // here with an empty string.
    std::ifstream in(path, std::ios::binary);
    char magic[2] = {};
    if (!in.read(magic, 2))
    {
        return {};
    }
    if (static_cast<unsigned char>(magic[0]) != 0x1f || static_cast<unsigned char>(magic[1]) != 0x8b)
    {
        // The two bytes read for the test belong to the contents, so reading starts again from the
        // beginning.
        in.seekg(0);
        std::string bytes;
        char buffer[65536];
        // The last read usually comes up short and fails, yet has delivered bytes; testing
        // gcount() as well keeps that tail. The read after it delivers nothing and ends the loop.
        while (in.read(buffer, sizeof(buffer)) || in.gcount() > 0)
        {
            bytes.append(buffer, size_t(in.gcount()));
            if (bytes.size() > g_largestFile)
            {
                return {};
            }
        }
        return bytes;
    }
    gzFile file = gzopen(path.c_str(), "rb");
    if (!file)
    {
        return {};
    }
    std::string bytes;
    char buffer[65536];
    int read = 0;
    // The limit applies to the decompressed size, so a small file that expands enormously stops
    // growing soon after passing it.
    while ((read = gzread(file, buffer, sizeof(buffer))) > 0 && bytes.size() <= g_largestFile)
    {
        bytes.append(buffer, size_t(read));
    }
    // gzread returns 0 at the end of the data and a negative value on an error. A positive value
    // left here means that the size limit stopped the loop. Only the first case may return the
    // bytes.
    const bool complete = read == 0;
    gzclose(file);
    return complete && bytes.size() <= g_largestFile ? bytes : std::string();
}

/// Reads the file's bytes: its header's pointer size and byte order, its blocks, and the structure
/// description (SDNA) that says where each field of each structure lies.
class BlendFile
{
public:
    explicit BlendFile(std::string bytes) : m_bytes(std::move(bytes)) {}

    /// The scene camera's object name; empty when it cannot be found.
    std::string sceneCamera()
    {
        // The order matters: the header gives the pointer size and byte order that reading the
        // blocks needs, and the blocks include the structure description that the last step
        // parses.
        if (!readHeader() || !readBlocks() || !readStructures())
        {
            return {};
        }
        const auto scene = findBlock("SC");
        const std::optional<size_t> cameraField = fieldOffset("Scene", "*camera");
        const std::optional<size_t> idField = fieldOffset("Object", "id");
        const std::optional<size_t> nameField = fieldOffset("ID", "name");
        if (!scene || !cameraField || !idField || !nameField)
        {
            return {};
        }
        // The read is bounded by the scene block's end, so a field offset beyond a short block
        // gives no value instead of bytes of the next block.
        const std::optional<uint64_t> camera = pointer(scene->data + *cameraField, scene->data + scene->size);
        // A pointer in the file is matched against the addresses recorded in the block headers, so
        // following it is a lookup. A scene without a camera normally fails this lookup.
        const auto object = camera ? m_blocksByAddress.find(*camera) : m_blocksByAddress.end();
        if (object == m_blocksByAddress.end() || std::memcmp(object->second.code, "OB", 2) != 0)
        {
            return {};
        }
        // An Object holds its ID by value, so the two offsets add up: an "id" at 0 and a "name" at
        // 40 would put the name 40 bytes into the block.
        const size_t at = *idField + *nameField;
        const Block &block = object->second;
        // This also keeps the subtraction that bounds strnlen below from wrapping around.
        if (at >= block.size)
        {
            return {};
        }
        // ID names begin with the two letters of their kind ("OBCamera").
        const std::string name(m_bytes.data() + block.data + at,
                               strnlen(m_bytes.data() + block.data + at, block.size - at));
        return name.size() > 2 ? name.substr(2) : std::string();
    }

private:
    // One block of the file. The code has no terminating NUL of its own, so it is compared with
    // memcmp; data and size are a range within m_bytes, not a copy.
    struct Block
    {
        char code[4];
        size_t data = 0, size = 0;
    };

    // One field of a structure, its name spelled as in the file with any star and brackets, and
    // its offset in bytes from the structure's start.
    struct Field
    {
        std::string name;
        size_t offset = 0;
    };

    // Takes the pointer size from byte 7 and the byte order from byte 8: "BLENDER-v" means 8-byte
    // pointers and little-endian numbers, "BLENDER_V" 4-byte pointers and big-endian ones. Other
    // characters there are refused. Blocks start at byte 12.
    bool readHeader()
    {
        if (m_bytes.size() < 12 || m_bytes.compare(0, 7, "BLENDER") != 0)
        {
            return false;
        }
        m_pointerSize = m_bytes[7] == '-' ? 8 : m_bytes[7] == '_' ? 4 : 0;
        m_bigEndian = m_bytes[8] == 'V';
        m_at = 12;
        return m_pointerSize != 0 && (m_bigEndian || m_bytes[8] == 'v');
    }

    // Reads an unsigned number in the file's byte order, whatever the host's order, or gives
    // nothing when it does not fit before `end`.
    template<typename T>
    std::optional<T> number(size_t at, size_t end) const
    {
        // Testing `at > end` first keeps `end - at` from wrapping around.
        if (at > end || end - at < sizeof(T) || end > m_bytes.size())
        {
            return std::nullopt;
        }
        unsigned char bytes[sizeof(T)];
        std::memcpy(bytes, m_bytes.data() + at, sizeof(T));
        uint64_t value = 0;
        for (size_t i = 0; i < sizeof(T); ++i)
        {
            // Byte i of the value, counted from the lowest, comes from the far end in a big-endian
            // file: for 12 34 as 16 bits, 34 is taken first and 12 is shifted by 8, giving 0x1234.
            value |= uint64_t(bytes[m_bigEndian ? sizeof(T) - 1 - i : i]) << (8 * i);
        }
        return static_cast<T>(value);
    }

    // Widens 4-byte pointers to 64 bits, so that both kinds of file share one type of map key.
    std::optional<uint64_t> pointer(size_t at, size_t end) const
    {
        if (m_pointerSize == 8)
        {
            return number<uint64_t>(at, end);
        }
        const std::optional<uint32_t> value = number<uint32_t>(at, end);
        return value ? std::optional<uint64_t>(*value) : std::nullopt;
    }

    /// Each block's code and data, up to "ENDB"; the structure description's block is kept apart.
    bool readBlocks()
    {
        // Code and size take 4 bytes each, then comes the address, then 8 bytes that are skipped:
        // 24 bytes in all with 8-byte pointers.
        const size_t headerSize = 16 + m_pointerSize;
        while (m_at + headerSize <= m_bytes.size())
        {
            Block block;
            std::memcpy(block.code, m_bytes.data() + m_at, 4);
            const std::optional<uint32_t> size = number<uint32_t>(m_at + 4, m_bytes.size());
            const std::optional<uint64_t> address = pointer(m_at + 8, m_bytes.size());
            block.data = m_at + headerSize;
            // Only this end mark makes the result true; a file cut off before it is refused as a
            // whole.
            if (std::memcmp(block.code, "ENDB", 4) == 0)
            {
                return true;
            }
            // The loop condition ensures that block.data is within the file, so the subtraction
            // cannot wrap. Every block stored below therefore lies inside m_bytes, which
            // sceneCamera relies on.
            if (!size || !address || *size > m_bytes.size() - block.data)
            {
                return false;
            }
            block.size = *size;
            if (std::memcmp(block.code, "DNA1", 4) == 0)
            {
                m_structureBlock = block;
            }
            m_blocks.push_back(block);
            // emplace keeps the first block when an address occurs twice.
            m_blocksByAddress.emplace(*address, block);
            m_at = block.data + block.size;
        }
        return false;
    }

    // Finds the first block, in file order, with a two-letter code. The third byte must be zero,
    // or a longer code with the same first letters would match.
    std::optional<Block> findBlock(const char *code) const
    {
        for (const Block &block : m_blocks)
        {
            if (std::memcmp(block.code, code, 2) == 0 && block.code[2] == 0)
            {
                return block;
            }
        }
        return std::nullopt;
    }

    /// The NUL-terminated strings from `at`, `count` of them; false when they pass `end`.
    bool readStrings(size_t &at, size_t end, uint32_t count, std::vector<std::string> &strings) const
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            // The search stops at `end`, and each string uses up at least its NUL, so an overlarge
            // count fails once the range is exhausted.
            const void *nul = at < end ? std::memchr(m_bytes.data() + at, 0, end - at) : nullptr;
            if (!nul)
            {
                return false;
            }
            const size_t length = static_cast<const char *>(nul) - (m_bytes.data() + at);
            strings.emplace_back(m_bytes.data() + at, length);
            at += length + 1;
        }
        // The next section starts at a multiple of 4: 41 becomes 44, and 44 stays.
        at = (at + 3) & ~size_t(3);
        return true;
    }

    // Steps over a four-letter tag; `at` moves only when the tag matches.
    bool expect(size_t &at, size_t end, const char *tag) const
    {
        if (at + 4 > end || m_bytes.compare(at, 4, tag) != 0)
        {
            return false;
        }
        at += 4;
        return true;
    }

    /// The field layouts of every structure, from "SDNA" NAME / TYPE / TLEN / STRC.
    bool readStructures()
    {
        if (!m_structureBlock)
        {
            return false;
        }
        size_t at = m_structureBlock->data;
        const size_t end = at + m_structureBlock->size;
        std::vector<std::string> names, types;
        std::optional<uint32_t> count;
        // Each step starts where the one before left `at`, and the chain stops at the first
        // failure. Reading a count does not move `at`, hence the `at += 4` before its strings.
        if (!expect(at, end, "SDNA") || !expect(at, end, "NAME") || !(count = number<uint32_t>(at, end)) ||
            !readStrings(at += 4, end, *count, names) || !expect(at, end, "TYPE") ||
            !(count = number<uint32_t>(at, end)) || !readStrings(at += 4, end, *count, types) ||
            !expect(at, end, "TLEN"))
        {
            return false;
        }
        std::vector<size_t> lengths;
        // TLEN has no count of its own: it holds one 2-byte length per type, in the order of the
        // types.
        for (size_t i = 0; i < types.size(); ++i, at += 2)
        {
            const std::optional<uint16_t> length = number<uint16_t>(at, end);
            if (!length)
            {
                return false;
            }
            lengths.push_back(*length);
        }
        at = (at + 3) & ~size_t(3);
        if (!expect(at, end, "STRC") || !(count = number<uint32_t>(at, end)))
        {
            return false;
        }
        at += 4;
        // A structure is a 4-byte head, type and field count, followed by 4 bytes per field. The
        // inner loop steps onto each field before reading it, so this step leaves the last field,
        // or the head when there are none.
        for (uint32_t s = 0; s < *count; ++s, at += 4)
        {
            const std::optional<uint16_t> type = number<uint16_t>(at, end);
            const std::optional<uint16_t> fields = number<uint16_t>(at + 2, end);
            if (!type || !fields || *type >= types.size())
            {
                return false;
            }
            std::vector<Field> &layout = m_structures[types[*type]];
            size_t offset = 0;
            for (uint16_t f = 0; f < *fields; ++f)
            {
                at += 4;
                const std::optional<uint16_t> fieldType = number<uint16_t>(at, end);
                const std::optional<uint16_t> fieldName = number<uint16_t>(at + 2, end);
                if (!fieldType || !fieldName || *fieldType >= lengths.size() || *fieldName >= names.size())
                {
                    return false;
                }
                layout.push_back({names[*fieldName], offset});
                // Offsets are plain running sums with no alignment added: after two 8-byte
                // pointers the next field is at 16.
                offset += fieldSize(names[*fieldName], lengths[*fieldType]);
            }
        }
        return true;
    }

    /// A field's size from its name: a pointer ("*next", "(*func)()") or a value of its type's length,
    /// times the counts of its array brackets ("name[64]", "mat[4][4]").
    size_t fieldSize(const std::string &name, size_t typeLength) const
    {
        // A pointer's size does not depend on the type it points to.
        size_t size = !name.empty() && (name[0] == '*' || name[0] == '(') ? m_pointerSize : typeLength;
        for (size_t open = name.find('['); open != std::string::npos; open = name.find('[', open + 1))
        {
            // Each bracket multiplies: "mat[4][4]" of a 4-byte type gives 4 * 4 * 4 = 64.
            size *= size_t(std::strtoul(name.c_str() + open + 1, nullptr, 10));
        }
        return size;
    }

    /// The offset of the field of `structure` whose name, without its array brackets, is `field`.
    std::optional<size_t> fieldOffset(const std::string &structure, const std::string &field) const
    {
        const auto found = m_structures.find(structure);
        if (found == m_structures.end())
        {
            return std::nullopt;
        }
        for (const Field &candidate : found->second)
        {
            // Without a bracket find gives npos and substr keeps the whole name. A pointer's star
            // is part of the name, so callers ask for "*camera".
            if (candidate.name.substr(0, candidate.name.find('[')) == field)
            {
                return candidate.offset;
            }
        }
        return std::nullopt;
    }

    const std::string m_bytes;
    size_t m_at = 0;
    size_t m_pointerSize = 0;
    bool m_bigEndian = false;
    std::vector<Block> m_blocks;
    std::unordered_map<uint64_t, Block> m_blocksByAddress;
    std::optional<Block> m_structureBlock;
    std::unordered_map<std::string, std::vector<Field>> m_structures;
};

} // namespace

std::string TovlinArnoldTool::blendSceneCamera(const std::string &path)
{
    // Unreadable files arrive as an empty string, which readHeader refuses, so they need no case
    // of their own.
    return BlendFile(fileBytes(path)).sceneCamera();
}
