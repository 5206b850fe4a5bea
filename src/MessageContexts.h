// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// The contexts of the library's messages. Hosts filter messages on them, so their texts are fixed: never
// change one. A new context takes its family's name, as "MeshAlgo" does.
namespace TovlinArnold::Detail::Contexts
{

constexpr const char *mesh = "MeshAlgo";
constexpr const char *meshUVSet = "ToArnoldMeshConverter::doConversion";
constexpr const char *curves = "CurvesAlgo";
constexpr const char *curvesMotion = "CurvesAlgo::convert";
constexpr const char *points = "ToArnoldPointsConverter::doConversion";
constexpr const char *sphere = "TovlinArnold::SphereAlgo::convert";
constexpr const char *camera = "CameraAlgo::convert";
constexpr const char *shutterCurve = "setShutterCurveParameter";
constexpr const char *primitiveVariable = "ShapeAlgo::convertPrimitiveVariable";
constexpr const char *setParameter = "setParameter";
constexpr const char *getParameters = "getParameters";
constexpr const char *instancingConverter = "InstancingConverter";
// Starts the texts of the exceptions that the motion form of ParameterAlgo::dataToArray throws.
constexpr const char *dataToArrayException = "ParameterAlgo::dataToArray() : ";

} // namespace TovlinArnold::Detail::Contexts
