// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

#include "TovlinArnold/Export.h"

#include "Tovlin/CompoundData.h"
#include "Tovlin/Data.h"

#include <ai.h>

#include <vector>

/// ParameterAlgo bridges Tovlin data values and renderer node parameters, in both directions.
///
/// Type mapping: each supported data type maps to one renderer type code and to whether it is an
/// array (vector data) or a single value. No data type maps to AI_TYPE_BYTE or AI_TYPE_ENUM.
///
/// Setting: a value is written to a built-in parameter of the node's type when one has the name,
/// otherwise to a user parameter of that name, declared as "constant [ARRAY ]TYPE" on first use.
/// Closely related types are converted (double to float, integer vectors to float vectors, double
/// matrices to float matrices, integers to bytes, unsigned integers and enums, strings to enums).
/// Every value that cannot be written (a null value among them) is reported as a Tovlin::msg
/// warning with the context "setParameter" and leaves the parameter as it was; the setters never
/// throw.
///
/// Reading: parameters are read back into new data owned by the caller. Types the bridge does not
/// read (bytes, 2D vectors, matrices, enums, arrays of other element types, motion-keyed arrays)
/// give null.
///
/// Ownership: arrays returned by dataToArray belong to the caller until they are handed to a node
/// with AiNodeSetArray. No function keeps state; calls on different nodes may run concurrently.
///
/// Shared arrays: an array made from data whose storage already holds the renderer's elements (vector
/// data of numbers, vectors, colours and matrices, every key of a motion array, and the positions,
/// normals, uvs, radii and index arrays the converters write) reads that storage instead of copying
/// it. The array holds a copy of the data object, which shares the storage until it is released with
/// the array: the data stays alive after the host drops its objects, and a host that changes the data
/// through writable() afterwards gets storage of its own, so the array keeps the values it was made
/// with. Writing to such an array through the renderer gives it storage of its own first. The
/// values are the same as when the data is copied, which the switch below selects.
namespace TovlinArnold::ParameterAlgo
{

/// A renderer type code, and whether it is the element type of an array.
struct ParameterType
{
    int type;
    bool array;
};

/// The renderer type that the data type `dataType` maps to: {AI_TYPE_NONE, false} when the type
/// is not supported.
TOVLINARNOLD_API ParameterType parameterType(Tovlin::TypeId dataType);

/// Returns the renderer type code for the data type `dataType`, or AI_TYPE_NONE when the type is
/// not supported. Sets `array` to whether the type maps to an array only for a supported type,
/// leaving it unchanged otherwise.
TOVLINARNOLD_API int parameterType(Tovlin::TypeId dataType, bool &array);

/// As above, for the type of `data`, which must not be null.
TOVLINARNOLD_API int parameterType(const Tovlin::Data *data, bool &array);

/// Makes an array of one key from vector data, or, for an explicit `aiType`, an array of one
/// element from a single value stored as that element (M44fData for AI_TYPE_MATRIX, FloatData for
/// AI_TYPE_FLOAT, ...). `aiType` AI_TYPE_NONE takes the element type from the type mapping.
/// Returns null when no array can be made: null or unsupported data, a single value without an explicit
/// type or needing a conversion (DoubleData, V3iData, M44dData, BoolData, StringData), or data
/// whose storage does not hold elements of the requested type. The data fits a type when the type
/// mapping maps it to that type or to one stored alike: vectors and colours of three floats, and
/// signed and unsigned integers (V3fVectorData fits AI_TYPE_RGB; FloatVectorData does not fit
/// AI_TYPE_VECTOR). Null too when the renderer cannot allocate the array (it logs an error then).
TOVLINARNOLD_API AtArray *dataToArray(const Tovlin::Data *data, int aiType);

/// Makes an array with one key per motion sample, in order, each key sharing or copying its sample's
/// storage in one block. `aiType` AI_TYPE_NONE takes the element type from the first sample. Returns null for
/// no samples, a null sample, an array the renderer cannot allocate, when no array type can be found, or when
/// the element type cannot be copied as a block (booleans, strings) or does not fit the first sample's
/// storage (as for the form above). Throws Tovlin::Exception for samples of different types or lengths, and
/// for more samples than the renderer's 255 keys; no array remains then.
TOVLINARNOLD_API AtArray *dataToArray(const std::vector<const Tovlin::Data *> &samples, int aiType);

/// Selects whether arrays made from now on share the data they are made from (true) or copy it
/// (false). Sharing is on unless the environment variable TOVLINARNOLD_SHARE_ARRAYS is "0" when the
/// library first makes an array or is asked. May be called from any thread; arrays made before keep
/// what they hold.
TOVLINARNOLD_API void setArraySharing(bool share);

/// Whether arrays share the data they are made from (see setArraySharing).
TOVLINARNOLD_API bool arraySharing();

/// Writes `value` to the built-in parameter `parameter` of `node`.
TOVLINARNOLD_API void setParameter(AtNode *node, const AtParamEntry *parameter, const Tovlin::Data *value);

/// Writes `value` to the built-in parameter `name` of `node`, or else to the user parameter of
/// that name, declaring it from the value's type when the node has none.
TOVLINARNOLD_API void setParameter(AtNode *node, AtString name, const Tovlin::Data *value);

/// As above, with the name as a C string.
TOVLINARNOLD_API void setParameter(AtNode *node, const char *name, const Tovlin::Data *value);

/// Writes every entry of `values`, in the map's order, as setParameter by name does.
TOVLINARNOLD_API void setParameters(AtNode *node, const Tovlin::CompoundDataMap &values);

/// Reads the built-in parameter `parameter` of `node`; null for a type the bridge does not read.
TOVLINARNOLD_API Tovlin::DataPtr getParameter(AtNode *node, const AtParamEntry *parameter);

/// Reads the user parameter `parameter` of `node`; null for a type the bridge does not read.
TOVLINARNOLD_API Tovlin::DataPtr getParameter(AtNode *node, const AtUserParamEntry *parameter);

/// Reads the built-in parameter `name` of `node`, or else its user parameter of that name;
/// null when the node has neither or the type is not read.
TOVLINARNOLD_API Tovlin::DataPtr getParameter(AtNode *node, AtString name);

/// As above, with the name as a C string.
TOVLINARNOLD_API Tovlin::DataPtr getParameter(AtNode *node, const char *name);

/// Reads every user parameter of `node` into `values`, replacing entries of the same names.
/// Parameters that cannot be read are reported as warnings with the context "getParameters" and
/// leave their entries as they were.
TOVLINARNOLD_API void getParameters(AtNode *node, Tovlin::CompoundDataMap &values);

} // namespace TovlinArnold::ParameterAlgo
