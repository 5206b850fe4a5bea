// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// Symbol visibility of the Tovlin library. The project builds with hidden visibility by default; every public
// class and function carries TOVLIN_API so that type information, vtables and exceptions are shared between
// the library and the programs that link it. On ELF the attribute is the same when building the library
// (Tovlin_EXPORTS) and when using it.

#define TOVLIN_EXPORT_SYMBOL __attribute__((visibility("default")))
#define TOVLIN_IMPORT_SYMBOL __attribute__((visibility("default")))

#ifdef Tovlin_EXPORTS
#define TOVLIN_API TOVLIN_EXPORT_SYMBOL
#else
#define TOVLIN_API TOVLIN_IMPORT_SYMBOL
#endif
