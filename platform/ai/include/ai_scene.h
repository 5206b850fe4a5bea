// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// The scene text: the universe written as text, and read back.
//
// Grammar (BNF). Tokens are separated by blanks (space, tab, line feed, carriage return, vertical tab, form
// feed); a '#' where a token would start begins a comment to the end of its line. A bare "}" always ends a
// block: where a value is expected, it is an error. The text holds no zero byte: one anywhere (a "\x00"
// escape included) is an error. Rules marked (line) take the rest of one line.
//
//     scene       ::= block*
//     block       ::= name "{" item* "}"                 the node type, then its parameters
//     item        ::= declaration | parameter
//     declaration ::= "declare" name category [ "ARRAY" ] type          (line)
//     category    ::= "constant" | "uniform" | "varying" | "indexed"    ARRAY makes a constant an array
//     parameter   ::= name value
//     value       ::= header elements                     an array, or the motion keys of one value
//                   | token+                              (line) one value, or a one-key array's elements
//                   | number{16}                          a MATRIX after its name alone on its line
//                   | name                                (line) a shader's single number, colour or
//                                                         vector linked to the output of that node
//     header      ::= count keys [ "b85" ] type          (line) count >= 0, 1 <= keys <= 255
//     elements    ::= token{count * keys * components}   the keys one after another, over any lines
//                   | b85                                 one token, on the next line
//     token       ::= bare | quoted
//     bare        ::= a run of bytes that are no blanks, not starting with '"'
//     quoted      ::= '"' ( byte | escape )* '"'          raw line ends included
//     escape      ::= '\"' | '\\' | '\n' | '\t' | '\r' | '\x' hex hex   any other '\' is itself
//     name        ::= token                               "NULL" for no node, where a node is named
//     type        ::= "BYTE" | "INT" | "UINT" | "BOOL" | "FLOAT" | "RGB" | "RGBA" | "VECTOR" | "POINT"
//                   | "VECTOR2" | "POINT2" | "STRING" | "POINTER" | "NODE" | "MATRIX" | "ENUM"
//
// A value token is a number in decimal (a float in any form std::from_chars reads), a boolean (on, off,
// true, false, 1, 0), a string, a node's name or NULL, or an enum value by name or index; components is the
// number of tokens of one element (3 for VECTOR and RGB, 16 for MATRIX, ...). A header is told from a value
// by its third token, a type word. A declaration's category and type words may be of any case. b85 text is
// a stream of 32-bit words of five digits from '$' to 'x' (most significant first), 'z' and 'y' for the
// words of 0 and 1.0f and '!' + word + count for a run; INT and UINT arrays start with a packing letter.
//
// What the writer writes:
// - Names (node types, node names, parameter names, node references and enum values) are bare when they
//   are printable ASCII without blanks, '"', '#', '\', '{' or '}', are not empty, "NULL" or "declare", and
//   do not start like a number (a digit, '+', '-' or '.'); otherwise they are quoted. Strings are always
//   quoted. Quoted text escapes '"', '\', newline, tab and carriage return with a backslash and the other
//   control bytes as \xHH; bytes from 0x80 up are kept as they are, so any text, UTF-8 or not, reads back
//   unchanged and never changes the structure of the text. Every text the renderer can hold can be written
//   (AtString holds no zero byte), so no name is refused.
// - Numbers: integers in decimal; floats as the shortest decimal text that reads back as the same float
//   (std::to_chars), so every value round-trips exactly (NaN payloads excepted: "nan", "-nan");
//   booleans as on and off.
// - Arrays, and the motion keys of single-value parameters, are a header followed by the values of each key
//   on lines of their own, 48 numbers to a line at most (but one element at least; STRING arrays one string
//   per line); with the "binary" option, arrays of FLOAT, INT, UINT, BYTE, VECTOR, VECTOR2, RGB, RGBA and
//   MATRIX elements are written as "COUNT KEYS b85TYPE" followed by one line of b85 text, which is smaller
//   and exact.
// - A shader parameter linked to another shader's output is written as that shader's name.
// - Node references are written by name (NULL for none): a reference to an unnamed node, or to a node
//   whose name an earlier node of the file also has, reads back as the first node of that name.
//   Non-null POINTER values cannot be written: they appear as "(pointer)" and are skipped, with a
//   warning, when read back.

#include "ai_types.h"

/// Writes the universe (`universe` null for the default) as scene text to `filename`, "-" for standard
/// output. Nodes are sorted by name (byte-wise; nodes of the same name in creation order), so that the
/// text does not depend on the order in which threads made them; the text is the same for every number
/// of threads. A slow output holds a few MB of text per thread in memory.
/// Built-in parameters appear when they differ from their default, "name" always and first; user
/// parameters follow in declaration order, each with its declaration (the index array of an "indexed" one
/// comes with it) and, once set, its value. `params` may hold the bool "binary" (false by default) for
/// b85 arrays. False and an error naming the system's reason when the file cannot be written, with errno
/// set to it.
AI_API bool AiSceneWrite(AtUniverse *universe, const char *filename, const AtParamValueMap *params = nullptr);

/// Reads scene text from `filename` ("-" for standard input) into the universe (`universe` null for the
/// default); `params` is not used. It reads everything AiSceneWrite writes, and the renderer's own forms:
/// b85 arrays, values wrapped over several lines, a single value for an array parameter, booleans as
/// on/off or true/false, a MATRIX as 16 numbers without a header, strings bare or quoted (raw newlines
/// allowed), "#" comments. Node references are resolved after the whole file is read, among the file's
/// nodes first, then the universe's, and so are links: a shader's parameter of a single number, colour or
/// vector given one token that is no number is linked to the output of the node of that name (AiNodeLink),
/// or, when there is none, left unlinked with a warning. Every block but an options block makes a new node.
/// Parameters are set through the same paths as AiNodeSet*, AiNodeSetArray and AiNodeDeclare. The file is
/// read a few MB at a time, each block held whole until it is parsed. A file cut short by another process
/// while it is read cannot be read. Standard input and files that are not regular (pipes, devices) are read
/// as streams, up to their first zero byte (an error) and at most 4 GiB.
///
/// A negative number for a UINT (from -2147483648 on) reads as its 32-bit two's complement, as the renderer
/// writes ids. A block of an options-kind node type ("options"), named or not, sets the universe's node of
/// that type: the renderer keeps one of each, and loading never makes a second.
///
/// The whole file is parsed and checked before any node is made: a syntax error, a value of the wrong
/// type or a bad declaration is an error naming the
/// file, line and column ("AiSceneLoad: FILE:LINE:COLUMN: ...") and leaves the universe as it was; the
/// result is then false, as it is for a file that cannot be read or held in memory (an error naming the
/// file). Node types and parameters that the universe does not have, and references to
/// nodes that do not exist, are skipped with a warning naming them and their line, and the rest loads.
///
/// A "procedural" whose "filename" ends in ".ass" loads that file (beside the file that names it, when
/// relative) as its children: the file's nodes are made once, named "FILE:NAME", its options block left out
/// and its shapes hidden, and each procedural naming it gets a "ginstance" "PROCEDURAL/NAME" of each shape,
/// with the procedural's "matrix" (keys and motion range), "visibility" (masked by the shape's own) and
/// "shader" when it has one. Included files may include others. A file that cannot be read or parsed, or
/// that includes itself, is a warning naming the procedural and the file, and that procedural has no
/// children.
AI_API bool AiSceneLoad(AtUniverse *universe, const char *filename, const AtParamValueMap *params = nullptr);
