// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "Parser.h"

#include "ArrayReader.h"
#include "B85.h"
#include "Cursor.h"
#include "SceneText.h"

#include "../ArrayImpl.h"
#include "../NodeImpl.h"

#include "ai_node_entry.h"
#include "ai_nodes.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>
#include <unordered_map>

namespace AiInternal
{
namespace SceneText
{
namespace
{

// What a parameter takes, as the setters see it.
struct Target
{
    uint8_t type = AI_TYPE_NONE;
    uint8_t elementType = AI_TYPE_NONE;
    // Points at the enumNames of the node type's own parameter entry, so nothing is copied. It
    // stays null for a parameter declared in the block. readEnum still finds a list there, because
    // isDeclarableType refuses ENUM.
    const std::vector<AtString> *enumNames = nullptr;
    // Set for the built-in parameter at index 0, whose value parseBlock stores as the node's name
    // instead of adding it to the parameters.
    bool isName = false;
};

// An array's header: "COUNT KEYS TYPE" or "COUNT KEYS b85TYPE".
struct ArrayHeader
{
    uint32_t count = 0;
    uint32_t keys = 0;
    // In a header that readHeader returns this is not AI_TYPE_NONE, since an unknown type word
    // means there is no header.
    uint8_t type = AI_TYPE_NONE;
    bool b85 = false;
    // Kept for its position: errors about the array as a whole are reported at the type word.
    Token typeToken;

    // Widened before multiplying, as the product can pass 32 bits: 20,000,000 elements with 255
    // keys make 5,100,000,000.
    size_t total() const { return size_t(count) * keys; }
};

// A user parameter declared earlier in a block.
struct Declared
{
    // AI_TYPE_ARRAY for everything except a constant declared without "ARRAY"; the element type is
    // then in the next field.
    uint8_t type;
    uint8_t elementType;
};

// The type as error messages show it, such as "ARRAY FLOAT" for an array parameter and "FLOAT" for
// a single value.
std::string typeLabel(const Target &target)
{
    return target.type == AI_TYPE_ARRAY ? std::string("ARRAY ") + AiParamGetTypeName(target.elementType)
                                        : AiParamGetTypeName(target.type);
}

// Recursive descent over one cursor. parse() takes the blocks in text order and parseBlock() the
// lines of each. A line is a declaration, which adds to the names the rest of the block may use,
// or a parameter, whose Target decides between parseLink() and parseValue(). Lookahead works on
// copies of the cursor, or saves and restores it, so a check that fails consumes nothing. Problems
// with a name that can be skipped become warnings; the others throw a SyntaxError, which ends the
// whole parse.
class Parser
{
public:
    Parser(const TextRange &range, std::vector<std::string> &warnings, const std::string &file)
        : m_cursor(range.begin, range.end, range.line, range.lineStart), m_warnings(warnings), m_file(file)
    {
    }

    std::vector<ParsedNode> parse()
    {
        std::vector<ParsedNode> nodes;
        // The range may end only here, between blocks; within a block a "}" is still expected.
        while (m_cursor.skipToToken())
        {
            const Token type = m_cursor.next("a node type", true);
            // A brace here means that the previous block was closed too early or that a type was
            // left out.
            if (type.is("{") || type.is("}"))
            {
                failAt(type, "expected a node type, found " + type.shown());
            }
            const Token brace = m_cursor.next("\"{\"", true);
            // Checked before the type is looked up, so a block of an unknown type needs its "{" as
            // well, and skipBlock starts inside the block.
            if (!brace.is("{"))
            {
                failAt(brace,
                       "expected \"{\" after the node type " + type.shown() + ", found " + brace.shown());
            }
            const AtNodeEntry *entry = AiNodeEntryLookUp(AtString(std::string(type.value()).c_str()));
            if (!entry)
            {
                warn(type.line, "unknown node type " + type.shown() + ": skipped");
                skipBlock();
                continue;
            }
            nodes.push_back(parseBlock(entry));
        }
        return nodes;
    }

private:
    // Throws at the token's position. The exception leaves through parse(), so the nodes read so
    // far are dropped, while warnings already given stay in the caller's vector.
    [[noreturn]] static void failAt(const Token &token, const std::string &message)
    {
        throw SyntaxError{token.line, token.column, message};
    }

    void warn(size_t line, const std::string &message)
    {
        m_warnings.push_back("AiSceneLoad: " + m_file + ":" + std::to_string(line) + ": " + message);
    }

    // Reads to the first "}" token. Blocks do not nest, so no depth is counted, and the content is
    // not checked against any parameter.
    void skipBlock()
    {
        while (!m_cursor.next("\"}\"", true).is("}"))
        {
        }
    }

    // Called with the "{" already read; returns after the matching "}". Parameters keep their
    // order in the text, so a declaration comes before the values that use it.
    ParsedNode parseBlock(const AtNodeEntry *entry)
    {
        ParsedNode node;
        node.entry = entry;
        // Lives as long as the block: a parameter declared in one block is unknown in the next.
        std::unordered_map<AtString, Declared> declared;
        for (;;)
        {
            const Token name = m_cursor.next("a parameter or \"}\"", true);
            if (name.is("}"))
            {
                break;
            }
            // Tested before the parameter lookup, so this word at the start of a line always opens
            // a declaration.
            if (name.is("declare"))
            {
                parseDeclaration(node, declared, name);
                continue;
            }
            const AtString param(std::string(name.value()).c_str());
            Target target;
            if (!findTarget(entry, declared, param, target))
            {
                warn(name.line, std::string("node type \"") + entry->name.c_str() + "\" has no parameter " +
                                    name.shown() + ": skipped");
                // The value has to be passed over too, or its first token would be taken for the
                // next parameter's name.
                skipValue();
                continue;
            }
            // Only shaders take links. On any other node a word where a number belongs goes to
            // parseValue, which reports it as a bad value.
            ParsedParam parsed = entry->type == AI_NODE_SHADER && isLinkable(target) && nextIsLink()
                                     ? parseLink(name)
                                     : parseValue(target, name);
            // The name goes to node.name and not into params; when a block gives it twice, the
            // later one holds. The bytes in scalar are those of the AtString that readOther copied
            // there.
            if (target.isName && parsed.kind == ParsedParam::Single)
            {
                std::memcpy(&node.name, parsed.scalar, sizeof(AtString));
            }
            else
            {
                node.params.push_back(std::move(parsed));
            }
        }
        // Done after the loop because the check of declarations needs the complete parameter list,
        // and its message needs the node's name.
        node.existing = existingNode(node);
        if (node.existing)
        {
            checkExistingDeclarations(node);
        }
        return node;
    }

    // The node of an options-kind type that the block updates, named or not: the renderer keeps one node of
    // each such type, so loading never makes a second.
    static AtNode *existingNode(const ParsedNode &node)
    {
        if (node.entry->type != AI_NODE_OPTIONS)
        {
            return nullptr;
        }
        AtNode *existing = nullptr;
        AtNodeIterator *iterator = AiUniverseGetNodeIterator(nullptr, AI_NODE_OPTIONS);
        while (!existing && !AiNodeIteratorFinished(iterator))
        {
            AtNode *candidate = AiNodeIteratorGetNext(iterator);
            // The iterator may pass nodes of several types of the options kind, so the entry
            // itself is compared. The loop stops at the first match.
            existing = AiNodeGetNodeEntry(candidate) == node.entry ? candidate : nullptr;
        }
        AiNodeIteratorDestroy(iterator);
        return existing;
    }

    // Declarations that the updated node already has are dropped when they are the same, errors if not.
    void checkExistingDeclarations(ParsedNode &node)
    {
        auto &params = node.params;
        // The iterator advances by hand: erase() already returns the next element, so stepping
        // again after it would miss a parameter. Only Declare entries can be removed; the values
        // set for the same parameter stay.
        for (auto it = params.begin(); it != params.end();)
        {
            const AtUserParamEntry *user =
                it->kind == ParsedParam::Declare ? node.existing->findUserParam(it->name) : nullptr;
            if (!user)
            {
                ++it;
                continue;
            }
            // Compares text, which works because parseDeclaration stores a normalised form:
            // "CONSTANT array float" is kept as "constant ARRAY FLOAT".
            if (declarationText(*user) != it->declaration)
            {
                // The column is given as 1 because a ParsedParam remembers only its line.
                throw SyntaxError{it->line, 1,
                                  std::string("\"") + it->name.c_str() + "\" is already declared on node \"" +
                                      node.name.c_str() + "\" as " + declarationText(*user)};
            }
            it = params.erase(it);
        }
    }

    // Looks among the node type's own parameters first, then among those declared so far in the
    // block. declare() refuses a name that is in either, so the order never hides one behind the
    // other. Returns false, with target untouched, when neither has it.
    static bool findTarget(const AtNodeEntry *entry, const std::unordered_map<AtString, Declared> &declared,
                           AtString param, Target &target)
    {
        auto it = entry->paramIndices.find(param);
        if (it != entry->paramIndices.end())
        {
            const AtParamEntry &paramEntry = *entry->params[size_t(it->second)];
            target.type = paramEntry.type;
            target.elementType = paramEntry.elementType();
            target.enumNames = &paramEntry.enumNames;
            // Index 0 is the name parameter.
            target.isName = it->second == 0;
            return true;
        }
        auto user = declared.find(param);
        if (user != declared.end())
        {
            target.type = user->second.type;
            target.elementType = user->second.elementType;
            return true;
        }
        return false;
    }

    // Takes each character as unsigned char, since std::tolower is undefined for the negative
    // values that a plain char can have for non-ASCII bytes.
    static std::string lower(std::string_view word)
    {
        std::string text(word);
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        return text;
    }

    static std::string upper(std::string_view word)
    {
        std::string text(word);
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return char(std::toupper(c)); });
        return text;
    }

    // "declare NAME CATEGORY [ARRAY ]TYPE", as AiNodeDeclare takes it.
    void parseDeclaration(ParsedNode &node, std::unordered_map<AtString, Declared> &declared,
                          const Token &keyword)
    {
        const Token name = m_cursor.next("a parameter name");
        std::vector<Token> words;
        // Takes every word left on the line, so that a surplus one makes the declaration malformed
        // and appears in the message.
        while (m_cursor.tokenOnThisLine())
        {
            words.push_back(m_cursor.next("a declaration"));
        }
        static const char *const categories[] = {"constant", "uniform", "varying", "indexed"};
        const std::string category = words.empty() ? "" : lower(words[0].value());
        const auto found = std::find(std::begin(categories), std::end(categories), category);
        // The type is the last word, whether or not "ARRAY" stands before it; with fewer than two
        // words it is NONE and the declaration fails below.
        const uint8_t type = words.size() < 2 ? AI_TYPE_NONE : typeFromWord(upper(words.back().value()));
        const bool array = words.size() == 3;
        // "ARRAY" makes a constant an array; the other categories hold arrays anyway.
        const bool valid = (words.size() == 2 || (array && upper(words[1].value()) == "ARRAY")) &&
                           found != std::end(categories) && isDeclarableType(type);
        std::string text;
        for (const Token &word : words)
        {
            text += (text.empty() ? "" : " ") + std::string(word.value());
        }
        if (!valid || name.value().empty())
        {
            failAt(keyword, "malformed declaration " + quotedForMessage(text) + " of " + name.shown());
        }
        const AtString param(std::string(name.value()).c_str());
        // Only "constant TYPE" holds a single value. "constant ARRAY TYPE" and the three other
        // categories are arrays with TYPE as their element type.
        const bool constant = category == "constant" && !array;
        const Declared declaration = constant ? Declared{type, AI_TYPE_NONE} : Declared{AI_TYPE_ARRAY, type};
        declare(node, declared, name, param, declaration);
        // An indexed parameter brings a second one for its indices, named with the suffix "idxs".
        // It is registered like any other, so declaring that name separately in the block is an
        // error.
        if (category == "indexed")
        {
            const std::string index = std::string(name.value()) + "idxs";
            declare(node, declared, name, AtString(index.c_str()), {AI_TYPE_ARRAY, AI_TYPE_UINT});
        }
        ParsedParam parsed;
        parsed.kind = ParsedParam::Declare;
        parsed.name = param;
        parsed.line = keyword.line;
        // The stored text has a lower-case category and the type's own name. "ARRAY" is kept for a
        // constant only, so "uniform ARRAY FLOAT" and "uniform FLOAT" give the same text.
        parsed.declaration =
            category + (category == "constant" && array ? " ARRAY " : " ") + AiParamGetTypeName(type);
        node.params.push_back(std::move(parsed));
    }

    // ENUM is refused because a declaration has no place for the list of names; ARRAY because the
    // element type is what has to be given.
    static bool isDeclarableType(uint8_t type)
    {
        return type != AI_TYPE_NONE && type != AI_TYPE_ARRAY && type != AI_TYPE_ENUM &&
               type != AI_TYPE_CLOSURE && type != AI_TYPE_USHORT && type != AI_TYPE_HALF &&
               AiParamGetTypeSize(type) > 0;
    }

    // Adds one name to the block's declarations, or throws at `at` when the node type or an
    // earlier declaration has it. For the index array `at` is still the token of the parameter it
    // belongs to.
    static void declare(const ParsedNode &node, std::unordered_map<AtString, Declared> &declared,
                        const Token &at, AtString param, Declared declaration)
    {
        if (node.entry->paramIndices.count(param))
        {
            failAt(at, std::string("\"") + param.c_str() + "\" is a built-in parameter of node type \"" +
                           node.entry->name.c_str() + "\"");
        }
        // emplace leaves an existing entry alone and reports false, which makes the duplicate
        // visible without a separate lookup.
        if (!declared.emplace(param, declaration).second)
        {
            failAt(at, std::string("\"") + param.c_str() + "\" is already declared");
        }
    }

    // Called once a value is complete, wherever the cursor then is: for a matrix written over
    // several lines, that is the last of them.
    void expectLineEnd(const Token &param)
    {
        if (m_cursor.tokenOnThisLine())
        {
            const Token extra = m_cursor.next("", true);
            failAt(extra, "unexpected " + extra.shown() + " after the value of " + param.shown());
        }
    }

    // A header "COUNT KEYS TYPE" or "COUNT KEYS b85TYPE" on the rest of the line: reads it when there is one.
    std::optional<ArrayHeader> readHeader()
    {
        // Values can begin like a header, so the cursor is put back on every way out that finds
        // none. With "1 0 0" for an RGB the third word is no type, and the three numbers are read
        // again as the value.
        Cursor start = m_cursor;
        Token words[3];
        for (Token &word : words)
        {
            // A header stands on one line; fewer than three words left on it means there is none.
            if (!m_cursor.tokenOnThisLine())
            {
                m_cursor = start;
                return std::nullopt;
            }
            word = m_cursor.next("", true);
        }
        ArrayHeader header;
        std::string_view typeWord = words[2].bare;
        // "b85VECTOR" sets the flag and leaves "VECTOR" to look up. The word is passed on as
        // written, without the change of case that declarations get.
        header.b85 = typeWord.substr(0, 3) == "b85";
        header.type =
            words[2].quoted ? AI_TYPE_NONE : typeFromWord(header.b85 ? typeWord.substr(3) : typeWord);
        // A UINT takes a negative number, but a count or key count does not.
        if (words[0].quoted || words[1].quoted || header.type == AI_TYPE_NONE || words[0].bare[0] == '-' ||
            words[1].bare[0] == '-' || !parseNumber(words[0].bare, header.count) ||
            !parseNumber(words[1].bare, header.keys))
        {
            m_cursor = start;
            return std::nullopt;
        }
        header.typeToken = words[2];
        return header;
    }

    // Skips the value of a parameter this layer does not know: a header and its values, or the rest of the
    // line and the lines of numbers after it (a matrix without header).
    void skipValue()
    {
        if (const std::optional<ArrayHeader> header = readHeader())
        {
            const size_t total = header->total();
            // b85 text is one word whatever the number of elements. Otherwise each component is a
            // token: "4 2 VECTOR" is followed by 4 * 2 * 3 = 24.
            const size_t tokens = total == 0 ? 0 : header->b85 ? 1 : total * componentCount(header->type);
            for (size_t i = 0; i < tokens; ++i)
            {
                m_cursor.next("a value");
            }
            return;
        }
        for (;;)
        {
            while (m_cursor.tokenOnThisLine())
            {
                m_cursor.next("");
            }
            // Looks at the next line on a copy. The cursor moves there only if the line starts
            // like a number; otherwise it stays, and parseBlock reads that line as a parameter or
            // as the closing brace.
            Cursor next = m_cursor;
            if (!next.skipToToken())
            {
                return;
            }
            const char first = *next.position();
            if (!std::strchr("0123456789+-.", first))
            {
                return;
            }
            m_cursor = next;
        }
    }

    // Parameters of a single number, colour or vector may take a link to a shader's output instead.
    static bool isLinkable(const Target &target)
    {
        // The visitor does nothing: only the result counts, which says whether visitScalarType
        // handles the type.
        return target.type != AI_TYPE_ARRAY && !target.isName && visitScalarType(target.type, [](auto) {});
    }

    // Whether the rest of the line is one token that is no number: a node's name, quoted or bare.
    bool nextIsLink() const
    {
        Cursor ahead = m_cursor;
        if (!ahead.tokenOnThisLine())
        {
            return false;
        }
        const Token token = ahead.next("", true);
        float number = 0;
        return !ahead.tokenOnThisLine() && !token.is("}") &&
               (token.quoted || !parseNumber(token.bare, number));
    }

    // "PARAM NODE": the parameter linked to the output of the node of that name.
    ParsedParam parseLink(const Token &name)
    {
        ParsedParam parsed;
        parsed.kind = ParsedParam::Link;
        parsed.name = AtString(std::string(name.value()).c_str());
        parsed.line = name.line;
        parsed.nodeNames.emplace_back(std::string(m_cursor.next("a node name").value()));
        return parsed;
    }

    // Tries a header first, even for a parameter of a single value: "1 2 VECTOR" gives a VECTOR
    // parameter one element with two keys. Without a header the parameter's own type decides how
    // the text is read.
    ParsedParam parseValue(const Target &target, const Token &name)
    {
        ParsedParam parsed;
        parsed.name = AtString(std::string(name.value()).c_str());
        parsed.line = name.line;
        if (const std::optional<ArrayHeader> header = readHeader())
        {
            checkArrayFits(target, name, *header);
            parsed.kind = ParsedParam::Array;
            // The type written in the header, which may differ from the parameter's as long as the
            // two are compatible; the elements are read as what the text says they are.
            parsed.type = header->type;
            readArray(parsed, *header);
            // Must follow readArray, as it looks at the elements.
            retypeForUnsigned(parsed, target);
        }
        else if (target.type == AI_TYPE_ARRAY)
        {
            parsed.kind = ParsedParam::Array;
            parsed.type = target.elementType;
            readArrayOnOneLine(parsed, target, name);
        }
        else
        {
            parsed.type = target.type;
            readSingle(parsed, target, name);
        }
        expectLineEnd(name);
        return parsed;
    }

    // Runs before anything is allocated or read. It also limits keys to 1 to 255, which the later
    // conversion to uint8_t in allocate() relies on.
    static void checkArrayFits(const Target &target, const Token &name, const ArrayHeader &header)
    {
        const uint8_t type = header.type;
        const uint32_t count = header.count;
        const uint32_t keys = header.keys;
        bool fits = AiInternal::isArrayType(type) && type != AI_TYPE_NONE && keys >= 1 && keys <= 255;
        if (target.type == AI_TYPE_ARRAY)
        {
            fits = fits && target.elementType != AI_TYPE_NONE &&
                   AiInternal::compatibleElementTypes(target.elementType, type);
        }
        else
        {
            // A parameter that is no array takes a header only with a count of 1, any further
            // values being keys. Names and enums take none.
            fits = fits && !target.isName && target.type != AI_TYPE_ENUM && count == 1 &&
                   AiInternal::compatibleElementTypes(target.type, type);
        }
        if (!fits)
        {
            failAt(header.typeToken, "parameter " + name.shown() + " of type " + typeLabel(target) +
                                         " cannot take an array of " + std::to_string(count) + " " +
                                         AiParamGetTypeName(type) + " elements and " + std::to_string(keys) +
                                         " keys");
        }
    }

    // Negative INT values for a UINT parameter are taken as their 32-bit two's complement, as the renderer
    // takes them: the array becomes one of UINT elements, with the same bits. One without them stays INT, and
    // tells the setter that it need not look again.
    static void retypeForUnsigned(ParsedParam &parsed, const Target &target)
    {
        // The type that the parameter wants for each element, whether it is an array or a single
        // value.
        const uint8_t declared = target.type == AI_TYPE_ARRAY ? target.elementType : target.type;
        if (declared != AI_TYPE_UINT || parsed.type != AI_TYPE_INT)
        {
            return;
        }
        AtArray &array = *parsed.array;
        // firstNegative gives the index of the first negative element, so a result below the total
        // means there is one. In that case -1 will be read as 4294967295. The type is changed in
        // both the parsed value and the array, which have to agree.
        if (AiInternal::firstNegative(array) < array.totalElements())
        {
            parsed.type = AI_TYPE_UINT;
            array.type = AI_TYPE_UINT;
        }
        else
        {
            array.nonNegative = true;
        }
    }

    // An array of zeros, or left uninitialised for readElements, which writes every element.
    static ArrayHandle allocate(const Token &at, uint32_t count, uint32_t keys, uint8_t type, bool zeroed)
    {
        ArrayHandle array(
            zeroed ? AiArrayAllocate(count, uint8_t(keys), type)
                   : AiInternal::allocateUninitialised("AiArrayAllocate", count, uint8_t(keys), type));
        if (!array)
        {
            failAt(at, "cannot make an array of " + std::to_string(count) + " " + AiParamGetTypeName(type) +
                           " elements and " + std::to_string(keys) + " keys");
        }
        return array;
    }

    void readArray(ParsedParam &parsed, const ArrayHeader &header)
    {
        const size_t total = header.total();
        const Token &typeToken = header.typeToken;
        if (header.b85)
        {
            readB85(parsed, header);
            return;
        }
        // Every value takes at least one character and a blank: for a count the rest of the text cannot hold
        // nothing is allocated, and the values are read to the error that reading them must meet, so that
        // the error is the same whatever part of the text the parser has.
        if (total * componentCount(parsed.type) > m_cursor.remaining() / 2 + 1)
        {
            readToError(parsed.type, total);
            // Reached only if readToError returns without meeting an error.
            failAt(typeToken, "the file ends before the " + std::to_string(total) + " elements of the array");
        }
        parsed.array = allocate(typeToken, header.count, header.keys, parsed.type, false);
        readElements(parsed, total);
    }

    void readB85(ParsedParam &parsed, const ArrayHeader &header)
    {
        const size_t total = header.total();
        if (!hasB85Form(parsed.type))
        {
            failAt(header.typeToken,
                   std::string("arrays of ") + AiParamGetTypeName(parsed.type) + " have no b85 form");
        }
        // Kept so that an error can be placed inside the word, which nextWord has passed by then.
        // If the word starts at column 9 and decoding fails at offset 4, column 13 is reported.
        const Cursor before = m_cursor;
        const std::string_view text = m_cursor.nextWord("b85 text");
        std::string error;
        size_t offset = 0;
        // Checked before the array is made: runs let a short text claim any number of elements.
        if (!decodeB85(text, parsed.type, nullptr, total, error, offset))
        {
            Cursor at = before;
            at.skipToToken();
            throw SyntaxError{at.line(), at.column() + offset, error};
        }
        parsed.array = allocate(header.typeToken, header.count, header.keys, parsed.type, true);
        decodeB85(text, parsed.type, AiArrayMap(parsed.array.get()), total, error, offset);
    }

    // Reads `total` elements into the parsed array, whose type is set and whose elements are not.
    void readElements(ParsedParam &parsed, size_t total)
    {
        AtArray *array = parsed.array.get();
        auto *elements = static_cast<unsigned char *>(AiArrayMap(array));
        // readNumericElements returns false for a type that is not numeric, and the elements are
        // then read one by one below. An empty array has nothing to read.
        if (total == 0 || readNumericElements(m_cursor, parsed.type, elements, total))
        {
            return;
        }
        // NODE elements are set when references are resolved, and POINTER ones stay null.
        std::memset(elements, 0, total * array->elementSize());
        for (size_t i = 0; i < total; ++i)
        {
            readOther(parsed, parsed.type, elements + i * array->elementSize(), nullptr);
        }
    }

    // Reads up to `total` elements of `type` into scratch memory, to the first error.
    void readToError(uint8_t type, size_t total)
    {
        const size_t elementSize = AiParamGetTypeSize(type);
        // Reads in rounds, so the scratch memory stays at 4096 elements or fewer however large the
        // claimed count. A total of 10,000 is read as 4096, 4096 and 1808.
        const size_t elements = std::min<size_t>(total, 4096);
        std::vector<unsigned char> scratch(elements * elementSize);
        ParsedParam discarded;
        for (size_t done = 0; done < total; done += elements)
        {
            const size_t count = std::min(elements, total - done);
            if (!readNumericElements(m_cursor, type, scratch.data(), count))
            {
                for (size_t i = 0; i < count; ++i)
                {
                    // Each value overwrites the same scratch element, as the results are not used.
                    readOther(discarded, type, scratch.data(), nullptr);
                }
                // Emptied after each round, or the names of NODE values would pile up for as long
                // as the text goes on.
                discarded.nodeNames.clear();
            }
        }
    }

    // A value of a non-numeric type: BOOL, STRING, NODE, POINTER or ENUM.
    void readOther(ParsedParam &parsed, uint8_t type, void *out, const Target *target)
    {
        const Token token = m_cursor.next("a value");
        const std::string_view word = token.value();
        switch (type)
        {
        case AI_TYPE_BOOLEAN:
        {
            const bool on = token.is("on") || token.is("true") || token.is("1");
            if (!on && !token.is("off") && !token.is("false") && !token.is("0"))
            {
                failAt(token, "invalid BOOL value " + token.shown());
            }
            *static_cast<unsigned char *>(out) = on;
            return;
        }
        case AI_TYPE_STRING:
        {
            const AtString text(std::string(word).c_str());
            std::memcpy(out, &text, sizeof(text));
            return;
        }
        case AI_TYPE_NODE:
            // One entry for each value, in order, with nullopt for NULL, so that the position in
            // nodeNames matches the element's index.
            parsed.nodeNames.push_back(token.is("NULL") ? std::nullopt : std::optional<std::string>(word));
            return;
        case AI_TYPE_POINTER:
            if (!token.is("NULL"))
            {
                failAt(token, "invalid POINTER value " + token.shown() + " (only NULL can be read)");
            }
            return;
        case AI_TYPE_ENUM:
            return readEnum(parsed, token, *target);
        default:
            failAt(token, std::string("parameters of type ") + AiParamGetTypeName(type) + " cannot be read");
        }
    }

    void readEnum(ParsedParam &parsed, const Token &token, const Target &target)
    {
        const std::vector<AtString> &names = *target.enumNames;
        int index = -1;
        // An unquoted number is an index: with three names, 0 to 2 are valid. In quotes it is
        // looked up as a name.
        if (!token.quoted && parseNumber(token.bare, index))
        {
            if (index < 0 || size_t(index) >= names.size())
            {
                failAt(token, "enum value " + token.shown() + " out of range (" +
                                  std::to_string(names.size()) + " values)");
            }
        }
        else
        {
            const AtString name(std::string(token.value()).c_str());
            const auto found = std::find(names.begin(), names.end(), name);
            if (found == names.end())
            {
                failAt(token, "the enum has no value " + token.shown());
            }
            index = int(found - names.begin());
        }
        // Stores the index as an int, whichever way the value was written.
        std::memcpy(parsed.scalar, &index, sizeof(index));
    }

    // A value without header for an array parameter: the elements on the rest of the line (a MATRIX
    // alone may follow on the next lines).
    void readArrayOnOneLine(ParsedParam &parsed, const Target &target, const Token &name)
    {
        const uint8_t type = target.elementType;
        // Without an element type there is no telling how many tokens make an element or how to
        // read them; a header would supply that.
        if (type == AI_TYPE_NONE)
        {
            failAt(name, "parameter " + name.shown() + " of type ARRAY NONE takes an array with a header");
        }
        size_t tokens = 0;
        Cursor start = m_cursor;
        while (m_cursor.tokenOnThisLine())
        {
            m_cursor.next("", true);
            ++tokens;
        }
        m_cursor = start;
        const size_t components = componentCount(type);
        if (tokens == 0 && type != AI_TYPE_MATRIX)
        {
            failAt(name, "missing value of " + name.shown());
        }
        if (tokens % components != 0)
        {
            failAt(name, "the values of " + name.shown() + " are not a whole number of " +
                             AiParamGetTypeName(type) + " elements");
        }
        // No tokens gets this far only for a MATRIX: it is one matrix whose numbers start on a
        // following line.
        const uint32_t count = tokens ? uint32_t(tokens / components) : 1;
        parsed.array = allocate(name, count, 1, type, false);
        readElements(parsed, count);
    }

    void readSingle(ParsedParam &parsed, const Target &target, const Token &name)
    {
        const uint8_t type = target.type;
        // The size test guards the fixed buffer parsed.scalar, which the reads below fill without
        // a check of their own. MATRIX is exempt because it has its own field.
        if (type == AI_TYPE_USHORT || type == AI_TYPE_HALF || type == AI_TYPE_CLOSURE ||
            (type != AI_TYPE_MATRIX && AiInternal::scalarSize(type) > sizeof(parsed.scalar)))
        {
            failAt(name,
                   "parameter " + name.shown() + " of type " + typeLabel(target) + " takes no single value");
        }
        if (type == AI_TYPE_MATRIX)
        {
            readNumericElements(m_cursor, type, &parsed.matrix, 1);
        }
        else if (type == AI_TYPE_ENUM || !readNumericElements(m_cursor, type, parsed.scalar, 1))
        {
            readOther(parsed, type, parsed.scalar, &target);
        }
    }

    // The read position and the only state that changes as parsing goes on, apart from the
    // warnings.
    Cursor m_cursor;
    // This and the file name belong to the caller and must outlive the parser.
    std::vector<std::string> &m_warnings;
    const std::string &m_file;
};

} // namespace

std::vector<ParsedNode> parseBlocks(const TextRange &range, std::vector<std::string> &warnings,
                                    const std::string &file)
{
    // The parser lives for this one call; the returned nodes do not depend on it.
    return Parser(range, warnings, file).parse();
}

} // namespace SceneText
} // namespace AiInternal
