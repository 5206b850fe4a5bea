// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "EntryImpl.h"

#include <initializer_list>

namespace
{

using AiInternal::Value;

// Builds one built-in node type, one parameter per call.
class EntryBuilder
{
public:
    // The entry comes from newNodeEntry with its "name" parameter already in place, which is why
    // none of the functions below declares one. `type` is one of the AI_NODE_* kinds that the node
    // iterator's mask selects by.
    EntryBuilder(const char *name, int type) : m_entry(AiInternal::newNodeEntry(name, type)) {}

    // Copies the object bytes of the default into the scalar storage without converting them, so
    // `T` must be exactly the C++ type that `type` stands for. The compiler can't check this
    // pairing: an int passed with AI_TYPE_BYTE would copy four bytes where one is meant. `T` must
    // also fit in Value's scalar storage.
    template<typename T>
    EntryBuilder &value(const char *name, uint8_t type, const T &defaultValue)
    {
        Value value;
        std::memcpy(value.scalar, &defaultValue, sizeof(T));
        return add(name, type, std::move(value));
    }
    // The typed wrappers fix `T` through their own argument types, so a literal is converted
    // before its bytes are copied. byte("visibility", 255) turns the int 255 into a uint8_t and
    // copies one byte; flt() likewise narrows a double to four bytes of float.
    EntryBuilder &byte(const char *name, uint8_t v) { return value(name, AI_TYPE_BYTE, v); }
    EntryBuilder &integer(const char *name, int v) { return value(name, AI_TYPE_INT, v); }
    EntryBuilder &uinteger(const char *name, unsigned v) { return value(name, AI_TYPE_UINT, v); }
    EntryBuilder &boolean(const char *name, bool v) { return value(name, AI_TYPE_BOOLEAN, v); }
    EntryBuilder &flt(const char *name, float v) { return value(name, AI_TYPE_FLOAT, v); }
    EntryBuilder &rgb(const char *name, float r, float g, float b)
    {
        return value(name, AI_TYPE_RGB, AtRGB(r, g, b));
    }
    EntryBuilder &rgba(const char *name, float r, float g, float b, float a)
    {
        return value(name, AI_TYPE_RGBA, AtRGBA(r, g, b, a));
    }
    EntryBuilder &vec(const char *name, float x, float y, float z)
    {
        return value(name, AI_TYPE_VECTOR, AtVector(x, y, z));
    }
    EntryBuilder &vec2(const char *name, float x, float y)
    {
        return value(name, AI_TYPE_VECTOR2, AtVector2(x, y));
    }
    // What lands in the scalar storage is the AtString object itself, not the characters of the
    // text.
    EntryBuilder &str(const char *name, const char *v) { return value(name, AI_TYPE_STRING, AtString(v)); }
    // The cast makes `T` a void pointer, so the bytes copied are those of a real null pointer. A
    // bare nullptr would deduce std::nullptr_t, whose bytes need not hold a null pointer value.
    EntryBuilder &node(const char *name) { return value(name, AI_TYPE_NODE, static_cast<void *>(nullptr)); }
    EntryBuilder &matrix(const char *name)
    {
        return add(name, AI_TYPE_MATRIX, AiInternal::zeroValue(AI_TYPE_MATRIX));
    }
    // An enum default is kept as an int, the zero-based position in `names`. For "transform_type"
    // the index 2 selects "rotate_about_center", the third of its names. The index is not checked
    // against the list here, so reordering or shortening a list means looking at its default
    // again.
    EntryBuilder &enumeration(const char *name, int defaultIndex, std::initializer_list<const char *> names)
    {
        Value value;
        std::memcpy(value.scalar, &defaultIndex, sizeof(defaultIndex));
        // Goes to addParam directly because add() has no argument for the names. Each C string
        // becomes an AtString while the vector is built, so the initializer list need not outlive
        // the call.
        AiInternal::addParam("builtin", *m_entry, name, AI_TYPE_ENUM, std::move(value),
                             std::vector<AtString>(names.begin(), names.end()));
        return *this;
    }
    /// An array parameter whose default is an empty array of `elementType`.
    EntryBuilder &array(const char *name, uint8_t elementType)
    {
        // Even an empty default has to be a real array object: AtParamEntry::elementType() reads
        // the element type from the default array and gives AI_TYPE_NONE when there is none.
        return add(name, AI_TYPE_ARRAY, AiInternal::zeroValue(AI_TYPE_ARRAY, elementType));
    }
    /// An array parameter whose default holds `values`, one key.
    EntryBuilder &array(const char *name, uint8_t elementType, const void *values, uint32_t count)
    {
        Value value;
        // `values` must point to `count` elements laid out as `elementType`, since the void
        // pointer carries no type to check. adoptArray marks the new array as owned, after which
        // AiArrayDestroy refuses it and the entry's default alone frees it.
        value.array = AiInternal::adoptArray(AiArrayConvert(count, 1, elementType, values));
        return add(name, AI_TYPE_ARRAY, std::move(value));
    }

    // Must be the last call on a builder. It hands the entry over and leaves m_entry null, so
    // another parameter call afterwards would dereference a null pointer.
    std::unique_ptr<AtNodeEntry> build()
    {
        // Sealing comes before the entry leaves the builder, so that no one who receives it can
        // add parameters to a type that nodes may already use.
        m_entry->sealed = true;
        return std::move(m_entry);
    }

private:
    // Takes the value by value and moves it on, because a Value can hold a default array, which
    // has a single owner. When addParam refuses a parameter it reports why, and the chain carries
    // on with the next one.
    EntryBuilder &add(const char *name, uint8_t type, Value value)
    {
        AiInternal::addParam("builtin", *m_entry, name, type, std::move(value));
        return *this;
    }

    std::unique_ptr<AtNodeEntry> m_entry;
};

// Adds the parameters common to all shapes and returns the same builder, so that the caller's
// chain continues with its own. The non-const reference is the reason callers keep the builder in
// a named local: a temporary would not bind to it. An entry maps each name to one index, so a
// shape's own parameters must not reuse a name from this list.
EntryBuilder &addShapeParams(EntryBuilder &builder)
{
    const AtMatrix identity = AiM4Identity();
    // The default matrix is one element in one key. The byte masks start at 255, which is 0xFF
    // with all eight bits set.
    return builder.array("matrix", AI_TYPE_MATRIX, &identity, 1)
        .byte("visibility", 255)
        .byte("sidedness", 255)
        .boolean("receive_shadows", true)
        .boolean("self_shadows", true)
        .boolean("invert_normals", false)
        .boolean("opaque", true)
        .boolean("matte", false)
        .array("shader", AI_TYPE_NODE)
        .array("disp_map", AI_TYPE_NODE)
        .boolean("use_light_group", false)
        .array("light_group", AI_TYPE_NODE)
        .flt("ray_bias", 1e-6f)
        .enumeration("transform_type", 2, {"linear", "rotate_about_origin", "rotate_about_center"})
        .flt("motion_start", 0.0f)
        .flt("motion_end", 1.0f)
        .uinteger("id", 0);
}

// The camera counterpart of addShapeParams, with the same rule about names: a camera type adds
// only names that are not listed here.
EntryBuilder &addCameraParams(EntryBuilder &builder)
{
    const AtMatrix identity = AiM4Identity();
    // Two elements in a single key, not one element in each of two keys: the call below passes a
    // count of 2, and array() always makes one key.
    const float timeSamples[] = {0.0f, 1.0f};
    return builder.vec("position", 0.0f, 0.0f, 0.0f)
        .vec("look_at", 0.0f, 0.0f, -1.0f)
        .vec("up", 0.0f, 1.0f, 0.0f)
        .array("matrix", AI_TYPE_MATRIX, &identity, 1)
        .enumeration("handedness", 0, {"right", "left"})
        .flt("near_clip", 0.0001f)
        .flt("far_clip", 1e30f)
        .flt("shutter_start", 0.0f)
        .flt("shutter_end", 0.0f)
        .enumeration("shutter_type", 0, {"box", "triangle", "curve"})
        .array("shutter_curve", AI_TYPE_VECTOR2)
        .enumeration("rolling_shutter", 0, {"off", "top", "bottom", "left", "right"})
        .flt("rolling_shutter_duration", 0.0f)
        .node("filtermap")
        .array("time_samples", AI_TYPE_FLOAT, timeSamples, 2)
        .vec2("screen_window_min", -1.0f, -1.0f)
        .vec2("screen_window_max", 1.0f, 1.0f)
        .flt("exposure", 0.0f)
        .flt("motion_start", 0.0f)
        .flt("motion_end", 1.0f);
}

std::unique_ptr<AtNodeEntry> options()
{
    EntryBuilder builder("options", AI_NODE_OPTIONS);
    // The four region limits share the default -2147483647, which is one above the smallest int,
    // so a comparison with INT_MIN would not match it. For "bucket_scanning" the index 4 selects
    // "spiral". The node parameters start out null.
    return builder.integer("AA_samples", 3)
        .integer("AA_seed", 0)
        .flt("AA_sample_clamp", 1e30f)
        .integer("xres", 320)
        .integer("yres", 240)
        .flt("pixel_aspect_ratio", 1.0f)
        .integer("region_min_x", -2147483647)
        .integer("region_min_y", -2147483647)
        .integer("region_max_x", -2147483647)
        .integer("region_max_y", -2147483647)
        .integer("threads", 0)
        .integer("bucket_size", 64)
        .enumeration("bucket_scanning", 4, {"top", "left", "random", "woven", "spiral", "hilbert"})
        .array("outputs", AI_TYPE_STRING)
        .node("camera")
        .node("background")
        .node("atmosphere")
        .node("color_manager")
        .node("operator")
        .boolean("ignore_motion_blur", false)
        .boolean("ignore_subdivision", false)
        .boolean("ignore_textures", false)
        .integer("GI_diffuse_depth", 0)
        .integer("GI_specular_depth", 0)
        .integer("GI_total_depth", 10)
        .integer("GI_diffuse_samples", 2)
        .integer("GI_specular_samples", 2)
        .flt("frame", 0.0f)
        .flt("fps", 24.0f)
        .str("texture_searchpath", "")
        .str("procedural_searchpath", "")
        .str("plugin_searchpath", "")
        .build();
}

std::unique_ptr<AtNodeEntry> polymesh()
{
    EntryBuilder builder("polymesh", AI_NODE_SHAPE);
    // The index and count arrays are UINT, and an INT array is accepted in their place as long as
    // it has no negative element. "shidxs" is the exception: its elements are BYTE, which only a
    // BYTE array matches, and they can't go beyond 255.
    return addShapeParams(builder)
        .array("nsides", AI_TYPE_UINT)
        .array("vidxs", AI_TYPE_UINT)
        .array("polygon_holes", AI_TYPE_UINT)
        .array("vlist", AI_TYPE_VECTOR)
        .array("nlist", AI_TYPE_VECTOR)
        .array("nidxs", AI_TYPE_UINT)
        .array("uvlist", AI_TYPE_VECTOR2)
        .array("uvidxs", AI_TYPE_UINT)
        .array("crease_idxs", AI_TYPE_UINT)
        .array("crease_sharpness", AI_TYPE_FLOAT)
        .array("shidxs", AI_TYPE_BYTE)
        .boolean("smoothing", false)
        .enumeration("subdiv_type", 0, {"none", "catclark", "linear"})
        .byte("subdiv_iterations", 1)
        .flt("subdiv_adaptive_error", 0.0f)
        .enumeration("subdiv_adaptive_metric", 0, {"auto", "edge_length", "flatness"})
        .enumeration("subdiv_adaptive_space", 0, {"raster", "object"})
        .enumeration("subdiv_uv_smoothing", 0, {"pin_corners", "pin_borders", "linear", "smooth"})
        .boolean("subdiv_smooth_derivs", false)
        .boolean("subdiv_frustum_ignore", false)
        .flt("disp_padding", 0.0f)
        .flt("disp_height", 1.0f)
        .flt("disp_zero_value", 0.0f)
        .boolean("disp_autobump", false)
        .flt("step_size", 0.0f)
        .flt("volume_padding", 0.0f)
        .build();
}

std::unique_ptr<AtNodeEntry> curves()
{
    EntryBuilder builder("curves", AI_NODE_SHAPE);
    // "radius" is an array of FLOAT here and in points(), but a single FLOAT in sphere(), so code
    // that reads it has to look at the node type or the parameter type first.
    return addShapeParams(builder)
        .array("num_points", AI_TYPE_UINT)
        .array("points", AI_TYPE_VECTOR)
        .array("radius", AI_TYPE_FLOAT)
        .array("orientations", AI_TYPE_VECTOR)
        .array("uvs", AI_TYPE_VECTOR2)
        .enumeration("basis", 0, {"bezier", "b-spline", "catmull-rom", "linear"})
        .enumeration("mode", 0, {"ribbon", "thick", "oriented"})
        .flt("min_pixel_width", 0.0f)
        .build();
}

std::unique_ptr<AtNodeEntry> points()
{
    EntryBuilder builder("points", AI_NODE_SHAPE);
    // The parameter "points" has the same name as the node type. The two don't clash, because
    // parameter names are looked up within one entry.
    return addShapeParams(builder)
        .array("points", AI_TYPE_VECTOR)
        .array("radius", AI_TYPE_FLOAT)
        .array("aspect", AI_TYPE_FLOAT)
        .array("rotation", AI_TYPE_FLOAT)
        .enumeration("mode", 0, {"disk", "sphere", "quad"})
        .flt("min_pixel_width", 0.0f)
        .flt("step_size", 0.0f)
        .build();
}

std::unique_ptr<AtNodeEntry> sphere()
{
    EntryBuilder builder("sphere", AI_NODE_SHAPE);
    return addShapeParams(builder).vec("center", 0.0f, 0.0f, 0.0f).flt("radius", 0.5f).build();
}

// An instance of another shape: "node" drawn with the instance's own "matrix" (after the shape's own, while
// "inherit_xform" is on), visibility and shaders.
std::unique_ptr<AtNodeEntry> ginstance()
{
    EntryBuilder builder("ginstance", AI_NODE_SHAPE);
    // With the identity as the default "matrix" and "inherit_xform" on, an instance with nothing
    // else set is drawn exactly where its shape stands.
    builder.node("node").boolean("inherit_xform", true);
    return addShapeParams(builder).build();
}

// A procedural: its "filename" names a scene text file (".ass") whose nodes the loader makes its children,
// under the procedural's "matrix", visibility and shader; any other file is a compiled procedural.
std::unique_ptr<AtNodeEntry> procedural()
{
    EntryBuilder builder("procedural", AI_NODE_SHAPE);
    // The procedural's own parameters are added first and the shared ones after; build() has to
    // follow both, since it empties the builder.
    builder.str("filename", "").boolean("override_nodes", false).boolean("auto_instancing", true);
    return addShapeParams(builder).build();
}

std::unique_ptr<AtNodeEntry> perspCamera()
{
    EntryBuilder builder("persp_camera", AI_NODE_CAMERA);
    // These parameters exist on this camera type only. Code that handles any camera can rely on
    // the names from addCameraParams alone, as orthoCamera() adds nothing to them.
    return addCameraParams(builder)
        .flt("fov", 54.43f)
        .flt("focus_distance", 1.0f)
        .flt("aperture_size", 0.0f)
        .integer("aperture_blades", 0)
        .flt("aperture_rotation", 0.0f)
        .flt("aperture_blade_curvature", 0.0f)
        .flt("aperture_aspect_ratio", 1.0f)
        .rgba("uv_remap", 0.0f, 0.0f, 0.0f, 0.0f)
        .vec2("lens_tilt_angle", 0.0f, 0.0f)
        .vec2("lens_shift", 0.0f, 0.0f)
        .build();
}

std::unique_ptr<AtNodeEntry> orthoCamera()
{
    EntryBuilder builder("ortho_camera", AI_NODE_CAMERA);
    return addCameraParams(builder).build();
}

std::unique_ptr<AtNodeEntry> standardSurface()
{
    EntryBuilder builder("standard_surface", AI_NODE_SHADER);
    // "metalness", "transmission", "subsurface", "coat" and "emission" start at 0, while the
    // colours that go with the last four start at white. "opacity" is an RGB here but a FLOAT in
    // utility(), so the two can't be read the same way.
    return builder.flt("base", 0.8f)
        .rgb("base_color", 1.0f, 1.0f, 1.0f)
        .flt("diffuse_roughness", 0.0f)
        .flt("specular", 1.0f)
        .rgb("specular_color", 1.0f, 1.0f, 1.0f)
        .flt("specular_roughness", 0.2f)
        .flt("specular_IOR", 1.5f)
        .flt("metalness", 0.0f)
        .flt("transmission", 0.0f)
        .rgb("transmission_color", 1.0f, 1.0f, 1.0f)
        .flt("subsurface", 0.0f)
        .rgb("subsurface_color", 1.0f, 1.0f, 1.0f)
        .flt("coat", 0.0f)
        .rgb("coat_color", 1.0f, 1.0f, 1.0f)
        .flt("emission", 0.0f)
        .rgb("emission_color", 1.0f, 1.0f, 1.0f)
        .rgb("opacity", 1.0f, 1.0f, 1.0f)
        .boolean("thin_walled", false)
        .vec("normal", 0.0f, 0.0f, 0.0f)
        .vec("tangent", 0.0f, 0.0f, 0.0f)
        .str("aov_id1", "")
        .rgb("id1", 0.0f, 0.0f, 0.0f)
        .build();
}

std::unique_ptr<AtNodeEntry> image()
{
    // Shared by "swrap" and "twrap" so that an index means the same in both. The array behind a
    // named initializer_list lives as long as the list itself, here until the function returns, so
    // both uses below read valid strings.
    const std::initializer_list<const char *> wraps = {"periodic", "black", "clamp", "mirror", "file"};
    EntryBuilder builder("image", AI_NODE_SHADER);
    return builder.str("filename", "")
        .str("color_space", "auto")
        .enumeration("filter", 3, {"closest", "bilinear", "bicubic", "smart_bicubic"})
        .integer("mipmap_bias", 0)
        .boolean("single_channel", false)
        .byte("start_channel", 0)
        .enumeration("swrap", 0, wraps)
        .enumeration("twrap", 0, wraps)
        .flt("sscale", 1.0f)
        .flt("tscale", 1.0f)
        .boolean("sflip", false)
        .boolean("tflip", false)
        .flt("soffset", 0.0f)
        .flt("toffset", 0.0f)
        .boolean("swap_st", false)
        .vec2("uvcoords", 0.0f, 0.0f)
        .str("uvset", "")
        .rgb("multiply", 1.0f, 1.0f, 1.0f)
        .rgb("offset", 0.0f, 0.0f, 0.0f)
        .rgba("missing_texture_color", 0.0f, 0.0f, 0.0f, 0.0f)
        .boolean("ignore_missing_textures", false)
        .build();
}

std::unique_ptr<AtNodeEntry> utility()
{
    EntryBuilder builder("utility", AI_NODE_SHADER);
    // The names are laid out six to a row, so an index can be found by counting: "wire", second in
    // the third row, is 2 * 6 + 1 = 13. Inserting a name in the middle shifts every later index,
    // which changes the meaning of values stored as ints; a new name belongs at the end.
    return builder
        .enumeration("color_mode", 0,
                     {"color",       "ng",      "ns",       "n",    "bary",       "uv",
                      "u",           "v",       "dpdu",     "dpdv", "p",          "prims",
                      "uniformid",   "wire",    "polywire", "obj",  "edgelength", "floatgrid",
                      "reflectline", "bad_uvs", "nlights",  "id",   "bumpdiff",   "pointid"})
        .enumeration("shade_mode", 0, {"ndoteye", "lambert", "flat", "ambocc", "plastic", "metal"})
        .enumeration("overlay_mode", 0, {"none", "wire", "polywire"})
        .rgb("color", 1.0f, 1.0f, 1.0f)
        .flt("opacity", 1.0f)
        .flt("ao_distance", 100.0f)
        .flt("roughness", 0.2f)
        .vec("normal", 0.0f, 0.0f, 0.0f)
        .build();
}

std::unique_ptr<AtNodeEntry> userDataRgb()
{
    EntryBuilder builder("user_data_rgb", AI_NODE_SHADER);
    return builder.str("attribute", "").rgb("default", 0.0f, 0.0f, 0.0f).build();
}

std::unique_ptr<AtNodeEntry> boxFilter()
{
    EntryBuilder builder("box_filter", AI_NODE_FILTER);
    return builder.flt("width", 1.0f).build();
}

std::unique_ptr<AtNodeEntry> gaussianFilter()
{
    EntryBuilder builder("gaussian_filter", AI_NODE_FILTER);
    return builder.flt("width", 2.0f).build();
}

/// The renderer's other filters, with their default widths: the preview draws each as the nearest of the
/// two above.
std::vector<std::unique_ptr<AtNodeEntry>> otherFilters()
{
    const std::pair<const char *, float> filters[] = {{"blackman_harris_filter", 3.0f},
                                                      {"catrom_filter", 2.0f},
                                                      {"closest_filter", 1.0f},
                                                      {"cone_filter", 2.0f},
                                                      {"cook_filter", 2.0f},
                                                      {"disk_filter", 2.0f},
                                                      {"farthest_filter", 2.0f},
                                                      {"heatmap_filter", 2.0f},
                                                      {"mitchell_netravali_filter", 2.0f},
                                                      {"sinc_filter", 6.0f},
                                                      {"triangle_filter", 2.0f},
                                                      {"variance_filter", 2.0f}};
    std::vector<std::unique_ptr<AtNodeEntry>> entries;
    for (const auto &[name, width] : filters)
    {
        // Each filter needs a builder of its own, because build() gives the entry away and leaves
        // the builder empty.
        EntryBuilder builder(name, AI_NODE_FILTER);
        entries.push_back(builder.flt("width", width).build());
    }
    return entries;
}

/// One output described as a node, listed by its driver's "render_outputs".
std::unique_ptr<AtNodeEntry> renderOutput()
{
    // The kind is 0, so a plain AND with a mask gives 0 even for AI_NODE_ALL (0x0000 & 0xFFFF).
    // Code that filters nodes by kind has to treat AI_NODE_ALL as a case of its own to reach these
    // nodes.
    EntryBuilder builder("render_output", AI_NODE_UNDEFINED);
    return builder.str("aov_name", "RGBA")
        .str("type", "rgba")
        .node("filter")
        .node("camera")
        .str("layer_name", "")
        .build();
}

// Shared by the driver types. "render_outputs" holds nodes, and its default array is empty.
EntryBuilder &addDriverParams(EntryBuilder &builder)
{
    return builder.str("filename", "").array("render_outputs", AI_TYPE_NODE);
}

std::unique_ptr<AtNodeEntry> driverPng()
{
    EntryBuilder builder("driver_png", AI_NODE_DRIVER);
    return addDriverParams(builder).enumeration("format", 0, {"int8", "int16"}).build();
}

std::unique_ptr<AtNodeEntry> driverJpeg()
{
    EntryBuilder builder("driver_jpeg", AI_NODE_DRIVER);
    return addDriverParams(builder).integer("quality", 100).build();
}

std::unique_ptr<AtNodeEntry> driverTiff()
{
    EntryBuilder builder("driver_tiff", AI_NODE_DRIVER);
    // Enum indices don't carry over between drivers. Here the default 1 is "lzw", and "zip" is 3;
    // in driverExr() "zip" is 2, an index that means "ccittrle" here.
    return addDriverParams(builder)
        .enumeration("compression", 1, {"none", "lzw", "ccittrle", "zip", "packbits"})
        .enumeration("format", 0, {"int8", "int16", "int32", "float"})
        .build();
}

std::unique_ptr<AtNodeEntry> driverExr()
{
    EntryBuilder builder("driver_exr", AI_NODE_DRIVER);
    return addDriverParams(builder)
        .enumeration("compression", 2, {"none", "rle", "zip", "piz", "pxr24", "b44", "b44a", "dwaa", "dwab"})
        .boolean("half_precision", false)
        .build();
}

// Builds one entry for each function in the list and then the filters from the table: 20 and 12,
// 32 in all. A new built-in type takes effect only once its function is in this list or its row is
// in the filter table.
std::vector<std::unique_ptr<AtNodeEntry>> makeBuiltinNodeEntries()
{
    std::vector<std::unique_ptr<AtNodeEntry>> entries;
    // The braced list deduces a single function pointer type, so every function in it must take no
    // arguments and return one entry. otherFilters() returns a vector and so needs the loop of its
    // own below.
    for (auto make :
         {options,        polymesh,    curves,          points,     sphere,    ginstance,   procedural,
          perspCamera,    orthoCamera, standardSurface, image,      utility,   userDataRgb, boxFilter,
          gaussianFilter, driverPng,   driverJpeg,      driverTiff, driverExr, renderOutput})
    {
        entries.push_back(make());
    }
    for (auto &filter : otherFilters())
    {
        // An entry has one owner, so it is moved out of the temporary vector, which stays alive
        // until the loop ends.
        entries.push_back(std::move(filter));
    }
    return entries;
}

} // namespace

namespace AiInternal
{

const std::vector<std::unique_ptr<AtNodeEntry>> &builtinNodeEntries()
{
    // Built on the first call; the language guarantees that threads arriving together wait for
    // that one construction. The entries stay in place when a universe ends, so pointers to them
    // remain valid across AiEnd and a later AiBegin. The vector is const but the entries it points
    // to are not, so callers must leave them unchanged: a change would reach every later universe.
    static const std::vector<std::unique_ptr<AtNodeEntry>> entries = makeBuiltinNodeEntries();
    return entries;
}

} // namespace AiInternal
