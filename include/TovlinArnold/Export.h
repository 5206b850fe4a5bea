// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// Symbols of the TovlinArnold library are hidden unless marked with TOVLINARNOLD_API.
#if defined(TovlinArnold_EXPORTS)
#define TOVLINARNOLD_API __attribute__((visibility("default")))
#else
#define TOVLINARNOLD_API
#endif
