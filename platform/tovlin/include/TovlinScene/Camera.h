// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// Camera: a camera's projection, film back, lens, image and shutter settings, plus extra parameters by name
// (parameters()) for settings of particular renderers. Lengths are in the camera's units; the aperture and
// its offset describe the film back, and the focal length relates them to the field of view in perspective.
// copy() copies every extra parameter with copy().

#include "TovlinScene/Export.h"

#include "Tovlin/CompoundData.h"
#include "Tovlin/Object.h"

#include <Imath/ImathBox.h>
#include <Imath/ImathVec.h>

#include <string>

namespace TovlinScene
{

class Camera;
TOVLIN_DECLARE_PTR(Camera)

class TOVLINSCENE_API Camera : public Tovlin::Object
{
    TOVLIN_DECLARE_RUNTIME_TYPED(Camera, Tovlin::Object)

public:
    /// Projection "orthographic", aperture (2, 2), aperture offset (0, 0), focal length 1, resolution (640,
    /// 480), pixel aspect ratio 1, clipping planes (0.01, 100000), shutter (0, 0), f-stop 0, focus distance
    /// 1, focal-length world scale 0.1, no extra parameters.
    Camera();
    ~Camera() override;

    /// "perspective", "orthographic" or the name of another projection.
    const std::string &getProjection() const { return m_projection; }
    void setProjection(const std::string &projection) { m_projection = projection; }
    /// Width and height of the film back.
    const Imath::V2f &getAperture() const { return m_aperture; }
    void setAperture(const Imath::V2f &aperture) { m_aperture = aperture; }
    /// Offset of the film back from the lens axis.
    const Imath::V2f &getApertureOffset() const { return m_apertureOffset; }
    void setApertureOffset(const Imath::V2f &apertureOffset) { m_apertureOffset = apertureOffset; }
    float getFocalLength() const { return m_focalLength; }
    void setFocalLength(float focalLength) { m_focalLength = focalLength; }
    /// Image size in pixels.
    const Imath::V2i &getResolution() const { return m_resolution; }
    void setResolution(const Imath::V2i &resolution) { m_resolution = resolution; }
    float getPixelAspectRatio() const { return m_pixelAspectRatio; }
    void setPixelAspectRatio(float pixelAspectRatio) { m_pixelAspectRatio = pixelAspectRatio; }
    /// Near (x) and far (y) clipping distances.
    const Imath::V2f &getClippingPlanes() const { return m_clippingPlanes; }
    void setClippingPlanes(const Imath::V2f &clippingPlanes) { m_clippingPlanes = clippingPlanes; }
    /// Shutter open (x) and close (y) times.
    const Imath::V2f &getShutter() const { return m_shutter; }
    void setShutter(const Imath::V2f &shutter) { m_shutter = shutter; }
    /// Lens f-stop; 0 or less for a pinhole (no depth of field).
    float getFStop() const { return m_fStop; }
    void setFStop(float fStop) { m_fStop = fStop; }
    float getFocusDistance() const { return m_focusDistance; }
    void setFocusDistance(float focusDistance) { m_focusDistance = focusDistance; }
    /// World units per unit of focal length (0.1: focal length in millimetres, world in centimetres).
    float getFocalLengthWorldScale() const { return m_focalLengthWorldScale; }
    void setFocalLengthWorldScale(float focalLengthWorldScale)
    {
        m_focalLengthWorldScale = focalLengthWorldScale;
    }

    /// Extra parameters by name.
    Tovlin::CompoundDataMap &parameters() { return m_parameters; }
    const Tovlin::CompoundDataMap &parameters() const { return m_parameters; }

    /// The screen region seen by the camera: aperture offset ± aperture / 2, divided by the focal length for
    /// the "perspective" projection (a focal length of 0 then gives infinite bounds).
    Imath::Box2f frustum() const;

    /// Same class, settings and extra parameters (by isEqualTo()).
    bool isEqualTo(const Tovlin::Object *other) const override;
    /// After the type id: each setting in the order of the accessors above (the projection as a string), then
    /// the extra parameters as CompoundData hashes its map.
    void hash(Tovlin::MurmurHash &h) const override;

protected:
    /// Copies each extra parameter with copy().
    Camera(const Camera &other);

    Tovlin::ObjectPtr doCopy() const override;

private:
    std::string m_projection;
    Imath::V2f m_aperture;
    Imath::V2f m_apertureOffset;
    float m_focalLength;
    Imath::V2i m_resolution;
    float m_pixelAspectRatio;
    Imath::V2f m_clippingPlanes;
    Imath::V2f m_shutter;
    float m_fStop;
    float m_focusDistance;
    float m_focalLengthWorldScale;
    Tovlin::CompoundDataMap m_parameters;
};

} // namespace TovlinScene
