// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

// Crafted files that break the importer or carry unusable data, each converted beside a good file through
// the built command: the command reports the bad file, keeps the good one, and never crashes or hangs.

#include "CommandRun.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <regex>
#include <string>

using namespace TovlinArnoldToolTest;

namespace
{

// The counts go into the header as given and are not checked against the data a case appends, so a
// case can declare 1000 faces and hold one. Vertices are three floats; a face line starts with its
// own number of indices, so "3 0 1 2" is a triangle and "0" a face without vertices.
std::string plyHeader(int vertices, int faces)
{
    return "ply\nformat ascii 1.0\nelement vertex " + std::to_string(vertices) +
           "\nproperty float x\nproperty float y\nproperty float z\nelement face " + std::to_string(faces) +
           "\nproperty list uchar int vertex_indices\nend_header\n";
}

// Three vertices give the valid indices 0 to 2, so index 3 is the first past the end. The last
// line break lets face lines follow directly. g_cases reads this string while it is itself being
// initialised, so the string has to stay defined above it.
const std::string g_triangleVertices = "0 0 0\n1 0 0\n0 1 0\n";

// The body has to define a visual scene with the id "s", because the closing scene element
// instances "#s".
std::string collada(const std::string &body)
{
    return "<?xml version=\"1.0\"?>\n<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" "
           "version=\"1.4.1\">\n" +
           body + "<scene><instance_visual_scene url=\"#s\"/></scene>\n</COLLADA>\n";
}

// `optics` is the whole projection element, clipping planes included. The node "eye" in the scene
// "s" places the camera, which is why the expected warnings call it "/s/eye".
std::string colladaCamera(const std::string &optics)
{
    return collada(
        "<library_cameras><camera id=\"c\" name=\"c\"><optics><technique_common>" + optics +
        "</technique_common></optics></camera></library_cameras>\n<library_visual_scenes><visual_scene "
        "id=\"s\"><node id=\"eye\" name=\"eye\"><instance_camera url=\"#c\"/></node></visual_scene>"
        "</library_visual_scenes>\n");
}

// All opening tags are written before the first closing one, so a depth of 2 gives a node within a
// node and not two siblings.
std::string nestedColladaNodes(int depth)
{
    std::string nodes;
    for (int i = 0; i < depth; ++i)
    {
        nodes += "<node>";
    }
    for (int i = 0; i < depth; ++i)
    {
        nodes += "</node>";
    }
    return collada("<library_visual_scenes><visual_scene id=\"s\">" + nodes +
                   "</visual_scene></library_visual_scenes>\n");
}

// `nodes` is a comma-separated list without its brackets, and its first entry is the root, since
// the scene refers to node 0. `rest` follows the nodes array directly, so unless it is empty it
// has to begin with a comma.
std::string gltf(const std::string &nodes, const std::string &rest = "")
{
    return "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[0]}],\"nodes\":[" + nodes +
           "]" + rest + "}";
}

// glTF nodes lie side by side in one array and name their children by index, so the JSON itself
// stays shallow and the depth appears when the children are followed. A depth of 3 gives nodes 0
// and 1 with the children 1 and 2, then the empty node 2 as the leaf.
std::string nestedGltfNodes(int depth)
{
    std::string nodes;
    for (int i = 0; i + 1 < depth; ++i)
    {
        nodes += "{\"children\":[" + std::to_string(i + 1) + "]},";
    }
    return gltf(nodes + "{}");
}

// The magnification is passed as text so that it reaches the file exactly as the case writes it,
// such as 1e38, and it is used for both axes.
std::string orthographicGltfCamera(const std::string &magnification)
{
    return gltf("{\"camera\":0,\"name\":\"eye\"}",
                ",\"cameras\":[{\"type\":\"orthographic\",\"orthographic\":{\"xmag\":" + magnification +
                    ",\"ymag\":" + magnification + ",\"znear\":1,\"zfar\":100}}]");
}

/// The messages of a run, without what else reached stderr (a sanitizer's report from a crashed importer),
/// with "FILE" for the bad file's path and the number and name of a signal as "N (NAME)" (in a sanitized
/// build, where a crash may end the child by the sanitizer's report, that exit as well).
std::string reportedMessages(const CommandRun &run, const std::string &file)
{
    std::istringstream lines(messages(run));
    std::string result;
    for (std::string line; std::getline(lines, line);)
    {
        // rfind with position 0 matches at the start of the line alone, so a line that merely
        // mentions "ERROR : " further on is dropped.
        if (line.rfind("WARNING : ", 0) == 0 || line.rfind("ERROR : ", 0) == 0)
        {
            // getline removes the line break; it is put back because the expected messages end
            // each line with one.
            result += line + "\n";
        }
    }
    // Each search starts again from the beginning, so this ends only because "FILE" does not
    // contain the path. An empty `file` would be found at 0 for ever.
    for (size_t at; (at = result.find(file)) != std::string::npos;)
    {
        result.replace(at, file.size(), "FILE");
    }
    // "signal 11 (Segmentation fault)" becomes "signal N (NAME)", so the expected text does not
    // depend on which signal ended the importer.
    result = std::regex_replace(result, std::regex("signal [0-9]+ \\([^)]*\\)"), "signal N (NAME)");
#ifdef TOVLINARNOLD_SANITIZED
    // The line break in the pattern keeps exit codes that merely begin with 1, such as 12, from
    // matching. The replacement is the wording of a crash, so one table of cases serves both
    // builds.
    result = std::regex_replace(result, std::regex("stopped with exit code 1\n"),
                                "crashed with signal N (NAME)\n");
#endif
    return result;
}

struct MalformedCase
{
    const char *label;
    const char *fileName;
    // The complete contents of the bad file, a std::string because most cases assemble it with the
    // helpers above.
    std::string text;
    /// Every warning and error line, "FILE" standing for the bad file's path.
    std::string messages;
    // The expected totals for the bad and the good file together. The expected exit code is
    // derived from this text too, so its wording of the error count matters.
    const char *summary;
};

// This names "mesh0", as the PLY cases do; the OBJ case spells out its own line. Being a plain
// pointer, it needs a std::string beside it to be joined with another literal.
const char *g_cannotBeUsed =
    "WARNING : HostScene : Skipping mesh \"mesh0\" of \"FILE\": none of its faces can be used\n";

// Messages are compared exactly and in order, so an empty string demands a run without warnings or
// errors. Totals include the good file: a bad file that still gives a mesh makes 2 objects, one
// that gives nothing leaves 1. A file whose import fails is not counted among the files, hence "1
// file" beside "1 error". No case may be called good.obj, the name of the good file in the same
// directory.
const MalformedCase g_cases[] = {
    {"PLY face with index -1", "negative.ply", plyHeader(3, 2) + g_triangleVertices + "3 0 1 2\n3 0 1 -1\n",
     "WARNING : HostScene : Leaving out 1 face of mesh \"mesh0\" of \"FILE\" referring to vertices the mesh "
     "does "
     "not have\n",
     "2 files, 2 objects, 2 nodes, 1 warning, 0 errors"},
    {"PLY of one face, index -1", "onlyNegative.ply", plyHeader(3, 1) + g_triangleVertices + "3 0 1 -1\n",
     "WARNING : HostScene : Leaving out 1 face of mesh \"mesh0\" of \"FILE\" referring to vertices the mesh "
     "does "
     "not have\n" +
         std::string(g_cannotBeUsed) + "WARNING : HostScene : \"FILE\" gave no objects\n",
     "2 files, 1 object, 1 node, 3 warnings, 0 errors"},
    {"PLY index past the vertices", "pastEnd.ply",
     plyHeader(3, 2) + g_triangleVertices + "3 0 1 2\n3 0 1 3\n",
     "WARNING : HostScene : Leaving out 1 face of mesh \"mesh0\" of \"FILE\" referring to vertices the mesh "
     "does "
     "not have\n",
     "2 files, 2 objects, 2 nodes, 1 warning, 0 errors"},
    {"PLY face of 0 indices", "emptyFace.ply", plyHeader(3, 2) + g_triangleVertices + "3 0 1 2\n0\n",
     "WARNING : HostScene : Leaving out 1 face of mesh \"mesh0\" of \"FILE\" without vertices\n",
     "2 files, 2 objects, 2 nodes, 1 warning, 0 errors"},
    {"PLY declaring 1000 faces, holding 1", "shortFaces.ply",
     plyHeader(3, 1000) + g_triangleVertices + "3 0 1 2\n", "",
     "2 files, 2 objects, 2 nodes, 0 warnings, 0 errors"},
    {"PLY declaring 1000 vertices, holding 3", "shortVertices.ply",
     plyHeader(1000, 1) + g_triangleVertices + "3 0 1 2\n", "",
     "2 files, 2 objects, 2 nodes, 0 warnings, 0 errors"},
    {"OBJ faces of 1 and 2 vertices beside a triangle", "fewVertices.obj",
     std::string(goodObj) + "f 1\nf 1 2\n",
     "WARNING : HostScene : Leaving out 2 faces of mesh \"defaultobject\" of \"FILE\" with fewer than 3 "
     "vertices\n",
     // What is left is the good file's triangle, which instances it.
     "2 files, 2 objects, 2 nodes (1 shape, 1 instance), 1 warning, 0 errors"},
    {"OBJ of faces of 1 and 2 vertices only", "onlyFewVertices.obj", "v 0 0 0\nv 1 0 0\nf 1\nf 1 2\nf 2 1\n",
     "WARNING : HostScene : Leaving out 3 faces of mesh \"defaultobject\" of \"FILE\" with fewer than 3 "
     "vertices\nWARNING : HostScene : Skipping mesh \"defaultobject\" of \"FILE\": none of its faces can be "
     "used\n"
     "WARNING : HostScene : \"FILE\" gave no objects\n",
     "2 files, 1 object, 1 node, 3 warnings, 0 errors"},
    {"OBJ of comments only", "comments.obj", "# a file that holds no model at all\n# only comments\n",
     "WARNING : HostScene : \"FILE\" gave no objects\n", "2 files, 1 object, 1 node, 1 warning, 0 errors"},
    {"Collada library nodes instancing each other", "recursive.dae",
     collada("<library_nodes><node id=\"a\"><instance_node url=\"#b\"/></node><node id=\"b\"><instance_node "
             "url=\"#a\"/></node></library_nodes>\n<library_visual_scenes><visual_scene id=\"s\"><node "
             "id=\"r\"><instance_node url=\"#a\"/></node></visual_scene></library_visual_scenes>\n"),
     "ERROR : tovlin-arnold : Cannot import \"FILE\": the importer crashed with signal N (NAME)\n",
     "1 file, 1 object, 1 node, 0 warnings, 1 error"},
    {"Collada of 8000 nested nodes", "deep.dae", nestedColladaNodes(8000),
     "ERROR : tovlin-arnold : Cannot import \"FILE\": the importer crashed with signal N (NAME)\n",
     "1 file, 1 object, 1 node, 0 warnings, 1 error"},
    {"glTF of 20000 nested nodes", "deep.gltf", nestedGltfNodes(20000),
     "ERROR : tovlin-arnold : Cannot import \"FILE\": the importer crashed with signal N (NAME)\n",
     "1 file, 1 object, 1 node, 0 warnings, 1 error"},
    {"Camera of negative near clip", "negativeNear.dae",
     colladaCamera("<perspective><xfov>40</xfov><znear>-1</znear><zfar>100</zfar></perspective>"),
     "WARNING : HostScene : Camera \"/s/eye\" of \"FILE\" has unusable clipping planes (near -1, far 100): "
     "using near 0.01 and far 100000\n",
     "2 files, 3 objects, 3 nodes, 1 warning, 0 errors"},
    {"Camera of near clip beyond far clip", "nearBeyondFar.dae",
     colladaCamera("<perspective><xfov>40</xfov><znear>50</znear><zfar>10</zfar></perspective>"),
     "WARNING : HostScene : Camera \"/s/eye\" of \"FILE\" has unusable clipping planes (near 50, far 10): "
     "using near 0.01 and far 100000\n",
     "2 files, 3 objects, 3 nodes, 1 warning, 0 errors"},
    {"Orthographic camera of infinite screen window", "hugeOrthographic.gltf", orthographicGltfCamera("1e38"),
     "WARNING : HostScene : Skipping camera \"/eye\" of \"FILE\": its screen window is not finite "
     "(orthographic width 1e+38)\nWARNING : HostScene : \"FILE\" gave no objects\n",
     "2 files, 1 object, 1 node, 2 warnings, 0 errors"},
};

TEST(MalformedInputTest, BadFilesAreReportedAndTheGoodOneBesideStillConverts)
{
    const ScratchDirectory directory("malformed");
    // Written once and shared by all cases; each case then has a command run of its own.
    const std::filesystem::path good = directory.write("good.obj", goodObj);
    for (const MalformedCase &c : g_cases)
    {
        SCOPED_TRACE(c.label);
        const std::filesystem::path bad = directory.write(c.fileName, c.text);
        // The bad file comes first, so the good one converts only if the command carries on after
        // the failure.
        const CommandRun run = runCommand(quoted(bad) + " " + quoted(good));
        // The space before the 0 keeps a count such as "10 errors" from passing for none. "0
        // warnings, 1 error" lacks the text and so expects exit code 1, while warnings alone
        // expect 0.
        EXPECT_EQ(run.exitCode, std::string(c.summary).find(" 0 errors") == std::string::npos ? 1 : 0);
        EXPECT_EQ(reportedMessages(run, bad.string()), c.messages);
        EXPECT_EQ(summary(run), c.summary);
        // The line breaks on both sides require the name to be a whole line of the output, not
        // part of a longer name.
        EXPECT_TRUE(contains(run.out, "\n name /good.obj/defaultobject\n")) << run.out;
    }
}

// Opening a pipe with no writer blocks the importer for good: that import can only end by the command's
// timeout, however loaded the machine. The good file beside is scene text, which the command loads in its own
// process with no time limit, where a file imported beside the pipe would race the same timeout.
TEST(MalformedInputTest, AnImportThatHangsIsStoppedAfterTheTimeout)
{
    const ScratchDirectory directory("hang");
    const std::filesystem::path fifo = directory.path() / "pipe.obj";
    // Without the pipe there would be nothing to block on and the timeout would go untested, so
    // the test stops here if it cannot be made.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // One polygon of 3 sides with the indices 0 1 2 into three points: the smallest mesh that can
    // be recognised by its name in the output.
    const std::filesystem::path good = directory.write(
        "good.ass", "polymesh\n{\n name /good\n nsides 1 1 UINT\n  3\n vidxs 3 1 UINT\n  0 1 2\n"
                    " vlist 3 1 VECTOR\n  0 0 0 1 0 0 0 1 0\n}\n");
    const CommandRun run = runCommand("--import-timeout 1 " + quoted(fifo) + " " + quoted(good));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(
        reportedMessages(run, fifo.string()),
        "ERROR : tovlin-arnold : Cannot import \"FILE\": the importer took longer than 1 second and was "
        "stopped\n");
    // The scene text counts as a file and adds its node but no object, so the totals are 1 file, 0
    // objects and 1 node; the stopped import appears as the error alone.
    EXPECT_EQ(summary(run), "1 file, 0 objects, 1 node, 0 warnings, 1 error");
    EXPECT_TRUE(contains(run.out, "\n name /good\n")) << run.out;
}

} // namespace
