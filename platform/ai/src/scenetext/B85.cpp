// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "B85.h"

#include "SceneText.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace
{

// Converts numeric arrays to b85 text and back. On the way out, appendB85 copies the elements into
// words or bytes, gives integers a packing letter, and passes the result through appendWords,
// which picks between short forms and plain digits. On the way in, decodeB85 strips that letter
// where the type has one and lets a StreamDecoder consume the rest item by item, checking the size
// before it stores anything. Digits end at 'x', so 'y', 'z' and '!' can stand for short forms
// without ambiguity. Both directions must agree on byte order, tail layout and packing.
constexpr char g_firstDigit = '$';
constexpr uint32_t g_oneWord = 0x3F800000;
// Runs shorter than this are written as single words.
constexpr size_t g_shortestRun = 3;

bool isFloatType(uint8_t type)
{
    // Stays false when visitScalarType finds no scalar for the type and so does not call the
    // lambda.
    bool isFloat = false;
    AiInternal::SceneText::visitScalarType(type, [&](auto scalar)
                                           { isFloat = std::is_same_v<decltype(scalar), float>; });
    return isFloat;
}

// Digits come out of the remainders last first, so the buffer is filled from its end and a shorter
// `digits` keeps the most significant ones. Five are enough for any word, as 85^5 is 4437053125,
// above 2^32. The word 1 gives "$$$$%".
void appendDigits(std::string &out, uint32_t word, size_t digits = 5)
{
    char text[5];
    for (int i = 4; i >= 0; --i)
    {
        text[i] = char(g_firstDigit + word % 85);
        word /= 85;
    }
    out.append(text, digits);
}

// Appends words with the short forms of zero, one and runs; `oneForm` allows 'y' for 1.0f.
void appendWords(std::string &out, const std::vector<uint32_t> &words, bool oneForm)
{
    for (size_t i = 0; i < words.size();)
    {
        const uint32_t word = words[i];
        size_t run = 1;
        while (i + run < words.size() && words[i + run] == word)
        {
            ++run;
        }
        // A run takes 11 characters whatever its length, against 15 for three plain words and 10
        // for two. This test comes before the one-letter forms, so three zeros are also written as
        // a run, not as "zzz".
        if (run >= g_shortestRun)
        {
            out += '!';
            appendDigits(out, word);
            appendDigits(out, uint32_t(run));
            i += run;
            continue;
        }
        for (size_t j = 0; j < run; ++j)
        {
            if (word == 0)
            {
                out += 'z';
            }
            else if (oneForm && word == g_oneWord)
            {
                out += 'y';
            }
            else
            {
                appendDigits(out, word);
            }
        }
        i += run;
    }
}

// Appends a byte buffer: whole little-endian words, then a tail of the last 1 to 3 bytes, first byte most
// significant, as its first n + 1 digits.
void appendBytes(std::string &out, const std::vector<uint8_t> &bytes)
{
    std::vector<uint32_t> words(bytes.size() / 4);
    // An empty vector may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!words.empty())
    {
        std::memcpy(words.data(), bytes.data(), words.size() * 4);
    }
    appendWords(out, words, false);
    const size_t tail = bytes.size() % 4;
    if (tail)
    {
        // The bytes sit at the top of the word because the digits left out are the lowest ones. A
        // single byte 1 makes 0x01000000, whose first two digits are 0 and 27, written "$?".
        uint32_t word = 0;
        for (size_t i = 0; i < tail; ++i)
        {
            word |= uint32_t(bytes[words.size() * 4 + i]) << (24 - 8 * i);
        }
        appendDigits(out, word, tail + 1);
    }
}

// Appends INT or UINT values with the narrowest packing that holds them; negative INT values use 32 bits.
void appendPackedIntegers(std::string &out, uint8_t type, const uint32_t *values, size_t count)
{
    uint32_t largest = 0;
    bool negative = false;
    for (size_t i = 0; i < count; ++i)
    {
        largest = std::max(largest, values[i]);
        negative |= type == AI_TYPE_INT && int32_t(values[i]) < 0;
    }
    // Three values share a word here, where 16-bit packing fits two. Below 256 the 8-bit form is
    // denser still, so this one is left to 256 to 1023. The first value takes the lowest bits:
    // 256, 1, 2 become 256 + (1 << 10) + (2 << 20).
    if (!negative && largest < 1024 && largest >= 256)
    {
        out += 'F';
        std::vector<uint32_t> words((count + 2) / 3, 0);
        for (size_t i = 0; i < count; ++i)
        {
            words[i / 3] |= values[i] << (10 * (i % 3));
        }
        appendWords(out, words, false);
        return;
    }
    // An empty array has a largest value of 0 and so becomes the letter 'B' alone.
    const size_t width = negative || largest >= 65536 ? 4 : largest >= 256 ? 2 : 1;
    out += width == 4 ? 'E' : width == 2 ? 'C' : 'B';
    std::vector<uint8_t> bytes(count * width);
    for (size_t i = 0; i < count; ++i)
    {
        for (size_t b = 0; b < width; ++b)
        {
            // Low byte first, the order in which decodePackedIntegers joins the bytes again.
            bytes[i * width + b] = uint8_t(values[i] >> (8 * b));
        }
    }
    appendBytes(out, bytes);
}

// Reads a b85 stream into exactly `size` bytes: words little-endian, a tail as its top bytes.
class StreamDecoder
{
public:
    StreamDecoder(std::string_view text, uint8_t *out, size_t size) : m_text(text), m_out(out), m_size(size)
    {
    }

    // `error` and `errorOffset` are written on failure only. Running out of text is not enough for
    // success: the bytes counted must also equal the declared size.
    bool decode(std::string &error, size_t &errorOffset)
    {
        while (m_position < m_text.size())
        {
            if (!step())
            {
                error = m_error;
                errorOffset = m_errorOffset;
                return false;
            }
        }
        if (m_written != m_size)
        {
            error = "the b85 text ends before the declared elements";
            errorOffset = m_text.size();
            return false;
        }
        return true;
    }

private:
    bool fail(const std::string &error, size_t offset)
    {
        m_error = error;
        m_errorOffset = offset;
        return false;
    }

    bool digitAt(size_t i, uint32_t &digit)
    {
        // Taken as unsigned so that bytes from 0x80 up compare as large values and index the hex
        // digits correctly.
        const unsigned char c = static_cast<unsigned char>(m_text[i]);
        if (c < uint8_t(g_firstDigit) || c >= uint8_t(g_firstDigit) + 85)
        {
            const char hex[] = "0123456789abcdef";
            const std::string shown = c > ' ' && c < 0x7f ? std::string(1, char(c))
                                                          : std::string("\\x") + hex[c >> 4] + hex[c & 15];
            return fail("invalid b85 character '" + shown + "'", i);
        }
        digit = uint32_t(c - g_firstDigit);
        return true;
    }

    // Reads 5 digits at the position, padding a short end with the largest digit when `tail` is given.
    bool readWord(uint32_t &word, size_t *tail = nullptr)
    {
        const size_t start = m_position;
        const size_t available = std::min<size_t>(5, m_text.size() - start);
        if (available < 5 && !tail)
        {
            return fail("incomplete b85 word", start);
        }
        // 64 bits wide because five digits can reach 4437053124, which would wrap in 32 bits
        // before the range check sees it.
        uint64_t value = 0;
        for (size_t i = 0; i < 5; ++i)
        {
            // Padding with 84 makes up for the digits that were cut off. "$?" padded this way
            // gives 0x010661EB, whose top byte is the original 1; padded with zeros it would give
            // 0x00FD02FF and lose it.
            uint32_t digit = 84;
            if (i < available && !digitAt(start + i, digit))
            {
                return false;
            }
            value = value * 85 + digit;
        }
        if (available < 5)
        {
            *tail = available - 1;
        }
        else if (value > 0xFFFFFFFFu)
        {
            return fail("b85 word out of range", start);
        }
        m_position += available;
        word = uint32_t(value);
        return true;
    }

    bool put(uint32_t word, uint64_t repeats, size_t offset)
    {
        // Dividing the room left, instead of multiplying the repeats, cannot overflow, and a huge
        // run count is refused before a byte is written.
        if (repeats > (m_size - m_written) / 4)
        {
            return fail("the b85 text holds more than the declared elements", offset);
        }
        // With a null output the loop is skipped but m_written still advances, so a check without
        // data meets the same size errors.
        for (uint64_t i = 0; m_out && i < repeats; ++i)
        {
            std::memcpy(m_out + m_written + 4 * i, &word, 4);
        }
        m_written += 4 * size_t(repeats);
        return true;
    }

    bool step()
    {
        const size_t start = m_position;
        const char c = m_text[start];
        if (c == 'z' || c == 'y')
        {
            ++m_position;
            return put(c == 'z' ? 0 : g_oneWord, 1, start);
        }
        if (c == '!')
        {
            ++m_position;
            uint32_t word = 0;
            uint32_t count = 0;
            // The order matters: each readWord moves the position, and the first failure stops the
            // chain with its own error. No tail is passed, so a run cut short is an error.
            return readWord(word) && readWord(count) && put(word, count, start);
        }
        uint32_t word = 0;
        size_t tail = 0;
        if (!readWord(word, &tail))
        {
            return false;
        }
        if (!tail)
        {
            return put(word, 1, start);
        }
        if (tail > m_size - m_written)
        {
            return fail("the b85 text holds more than the declared elements", start);
        }
        for (size_t i = 0; m_out && i < tail; ++i)
        {
            m_out[m_written + i] = uint8_t(word >> (24 - 8 * i));
        }
        m_written += tail;
        return true;
    }

    std::string_view m_text;
    uint8_t *m_out;
    size_t m_size;
    // Neither position passes its end: m_position stays within m_text and m_written within m_size,
    // which keeps the subtractions of the two from wrapping.
    size_t m_position = 0;
    size_t m_written = 0;
    std::string m_error;
    size_t m_errorOffset = 0;
};

bool decodeStream(std::string_view text, void *out, size_t size, std::string &error, size_t &errorOffset)
{
    return StreamDecoder(text, static_cast<uint8_t *>(out), size).decode(error, errorOffset);
}

bool decodePackedIntegers(std::string_view text, uint32_t *values, size_t count, std::string &error,
                          size_t &errorOffset)
{
    if (text.empty())
    {
        error = "missing b85 packing letter";
        return false;
    }
    const char letter = text[0];
    const std::string_view stream = text.substr(1);
    bool decoded = false;
    if (letter == 'E')
    {
        decoded = decodeStream(stream, values, count * 4, error, errorOffset);
    }
    else if (letter == 'B' || letter == 'C')
    {
        const size_t width = letter == 'B' ? 1 : 2;
        // Narrow values are unpacked from a temporary buffer, which stays empty when the text is
        // only checked.
        std::vector<uint8_t> bytes(values ? count * width : 0);
        decoded = decodeStream(stream, values ? bytes.data() : nullptr, count * width, error, errorOffset);
        for (size_t i = 0; values && decoded && i < count; ++i)
        {
            values[i] = width == 1 ? bytes[i] : uint32_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
        }
    }
    else if (letter == 'F')
    {
        std::vector<uint32_t> words(values ? (count + 2) / 3 : 0);
        // The size is rounded up to whole words, as in the encoder: 4 values take 2 words, 8
        // bytes.
        decoded =
            decodeStream(stream, values ? words.data() : nullptr, (count + 2) / 3 * 4, error, errorOffset);
        for (size_t i = 0; values && decoded && i < count; ++i)
        {
            values[i] = (words[i / 3] >> (10 * (i % 3))) & 1023;
        }
    }
    else
    {
        error = std::string("unknown b85 packing letter '") + letter + "'";
        errorOffset = 0;
        return false;
    }
    // The decoder counted from after the packing letter, so a failure at its offset 0 is at offset
    // 1 of the whole text.
    errorOffset += decoded ? 0 : 1;
    return decoded;
}

} // namespace

namespace AiInternal
{
namespace SceneText
{

bool hasB85Form(uint8_t type)
{
    return isFloatType(type) || type == AI_TYPE_INT || type == AI_TYPE_UINT || type == AI_TYPE_BYTE;
}

void appendB85(std::string &out, uint8_t type, const void *data, size_t count)
{
    if (type == AI_TYPE_BYTE)
    {
        const auto *bytes = static_cast<const uint8_t *>(data);
        appendBytes(out, std::vector<uint8_t>(bytes, bytes + count));
        return;
    }
    std::vector<uint32_t> words(count * componentCount(type));
    // Copied rather than read through a cast pointer, so `data` needs no particular alignment.
    std::memcpy(words.data(), data, words.size() * 4);
    if (isFloatType(type))
    {
        appendWords(out, words, true);
    }
    else
    {
        appendPackedIntegers(out, type, words.data(), count);
    }
}

bool decodeB85(std::string_view text, uint8_t type, void *data, size_t count, std::string &error,
               size_t &errorOffset)
{
    // Cleared first because the decoders leave it alone on success and when the packing letter is
    // missing.
    errorOffset = 0;
    if (type == AI_TYPE_INT || type == AI_TYPE_UINT)
    {
        return decodePackedIntegers(text, static_cast<uint32_t *>(data), count, error, errorOffset);
    }
    // The type is not checked here: whatever is not INT, UINT or BYTE is sized as components of
    // four bytes.
    const size_t size = type == AI_TYPE_BYTE ? count : count * componentCount(type) * 4;
    return decodeStream(text, data, size, error, errorOffset);
}

} // namespace SceneText
} // namespace AiInternal
