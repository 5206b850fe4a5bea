// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// Run-time type ids of every class of the object model (Tovlin and TovlinScene). An unscoped enum, so that a
// host may cast any integer to a TypeId. Ids are unique; the data ids and the scene ids are those the
// renderer bridge and other tools of the field rely on.

namespace Tovlin
{

enum TypeId : int
{
    InvalidTypeId = 0,
    ObjectTypeId = 1,
    DataTypeId = 2,
    FloatVectorDataTypeId = 3,
    DoubleVectorDataTypeId = 4,
    IntVectorDataTypeId = 5,
    UIntVectorDataTypeId = 6,
    V2fVectorDataTypeId = 9,
    V2iVectorDataTypeId = 10,
    V3fVectorDataTypeId = 11,
    V3iVectorDataTypeId = 12,
    M44fVectorDataTypeId = 17,
    M44dVectorDataTypeId = 18,
    StringVectorDataTypeId = 21,
    FloatDataTypeId = 22,
    DoubleDataTypeId = 23,
    IntDataTypeId = 24,
    UIntDataTypeId = 26,
    StringDataTypeId = 29,
    V2fDataTypeId = 32,
    V3fDataTypeId = 33,
    CompoundDataTypeId = 37,
    M44fDataTypeId = 40,
    M44dDataTypeId = 41,
    Color3fDataTypeId = 44,
    Color4fDataTypeId = 45,
    Color3fVectorDataTypeId = 48,
    Color4fVectorDataTypeId = 49,
    BlindDataHolderTypeId = 52,
    BoolDataTypeId = 60,
    V2iDataTypeId = 66,
    V3iDataTypeId = 131,
    BoolVectorDataTypeId = 160,
    V2fVectorDataBaseTypeId = 184,
    V3fVectorDataBaseTypeId = 185,
    SplineffDataTypeId = 200,

    RenderableTypeId = 108000,
    VisibleRenderableTypeId = 108001,
    PointsPrimitiveTypeId = 108002,
    MeshPrimitiveTypeId = 108003,
    PrimitiveTypeId = 108018,
    CameraTypeId = 108036,
    SpherePrimitiveTypeId = 108046,
    CurvesPrimitiveTypeId = 108049,
};

} // namespace Tovlin
