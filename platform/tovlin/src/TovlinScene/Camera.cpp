// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "TovlinScene/Camera.h"

using namespace Tovlin;
using namespace TovlinScene;

// Holds the projection, film, lens and shutter settings of a camera together with a map of free
// parameters, and derives the view frustum from the aperture, its offset and the focal length.
// Copying, comparison and hashing each list the fields by hand, so a new field must be added to
// all three to be copied and to count in comparisons.
Camera::Camera()
    : m_projection("orthographic"), m_aperture(2, 2), m_apertureOffset(0, 0), m_focalLength(1),
      m_resolution(640, 480), m_pixelAspectRatio(1), m_clippingPlanes(0.01f, 100000), m_shutter(0, 0),
      m_fStop(0), m_focusDistance(1), m_focalLengthWorldScale(0.1f)
{
}

// The parameters go through duplicate(), which copies each entry; a plain copy of the map would
// leave both cameras pointing at the same data objects.
Camera::Camera(const Camera &other)
    : Object(other), m_projection(other.m_projection), m_aperture(other.m_aperture),
      m_apertureOffset(other.m_apertureOffset), m_focalLength(other.m_focalLength),
      m_resolution(other.m_resolution), m_pixelAspectRatio(other.m_pixelAspectRatio),
      m_clippingPlanes(other.m_clippingPlanes), m_shutter(other.m_shutter), m_fStop(other.m_fStop),
      m_focusDistance(other.m_focusDistance), m_focalLengthWorldScale(other.m_focalLengthWorldScale),
      m_parameters(ValueTraits<CompoundDataMap>::duplicate(other.m_parameters))
{
}

Camera::~Camera() = default;

Imath::Box2f Camera::frustum() const
{
    // The aperture is centred on its offset: an aperture of (2, 2) with no offset gives (-1, -1)
    // to (1, 1). A perspective camera of focal length 2 then gets (-0.5, -0.5) to (0.5, 0.5), the
    // window at unit distance; other projections ignore the focal length.
    const Imath::V2f halfAperture = m_aperture / 2.0f;
    Imath::Box2f box(m_apertureOffset - halfAperture, m_apertureOffset + halfAperture);
    if (m_projection == "perspective")
    {
        box.min /= m_focalLength;
        box.max /= m_focalLength;
    }
    return box;
}

bool Camera::isEqualTo(const Object *other) const
{
    if (!Object::isEqualTo(other))
    {
        return false;
    }
    // The base comparison has rejected null and other types, which the cast relies on.
    const auto *camera = static_cast<const Camera *>(other);
    return m_projection == camera->m_projection && m_aperture == camera->m_aperture &&
           m_apertureOffset == camera->m_apertureOffset && m_focalLength == camera->m_focalLength &&
           m_resolution == camera->m_resolution && m_pixelAspectRatio == camera->m_pixelAspectRatio &&
           m_clippingPlanes == camera->m_clippingPlanes && m_shutter == camera->m_shutter &&
           m_fStop == camera->m_fStop && m_focusDistance == camera->m_focusDistance &&
           m_focalLengthWorldScale == camera->m_focalLengthWorldScale &&
           ValueTraits<CompoundDataMap>::equal(m_parameters, camera->m_parameters);
}

void Camera::hash(MurmurHash &h) const
{
    Object::hash(h);
    h.append(m_projection).append(m_aperture).append(m_apertureOffset).append(m_focalLength);
    h.append(m_resolution).append(m_pixelAspectRatio).append(m_clippingPlanes).append(m_shutter);
    h.append(m_fStop).append(m_focusDistance).append(m_focalLengthWorldScale);
    ValueTraits<CompoundDataMap>::hash(h, m_parameters);
}

ObjectPtr Camera::doCopy() const
{
    return new Camera(*this);
}
