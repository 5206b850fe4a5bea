// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// Symbol visibility of the TovlinScene library; see Tovlin/Export.h.

#define TOVLINSCENE_EXPORT_SYMBOL __attribute__((visibility("default")))
#define TOVLINSCENE_IMPORT_SYMBOL __attribute__((visibility("default")))

#ifdef TovlinScene_EXPORTS
#define TOVLINSCENE_API TOVLINSCENE_EXPORT_SYMBOL
#else
#define TOVLINSCENE_API TOVLINSCENE_IMPORT_SYMBOL
#endif
