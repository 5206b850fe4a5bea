# Copyright Contributors to the TovlinArnold project.
# SPDX-License-Identifier: BSD-3-Clause

"""Converting the million-quad mesh of bench/MeshAlgoBenchmark.cpp from Python, beside the same conversion
from C++, and building the mesh's data from NumPy arrays beside a copy of their bytes.

The mesh is a 1000 x 1000 grid of quads, "catmullClark", with 10,000 creases of three vertices, "P", an indexed
face-varying "uv" (one value per vertex) and a face-varying "N"; 1 sample uses the single-sample converter,
3 the motion converter. Each figure is the median of the runs; a conversion is timed alone, in a fresh
universe. Run by hand after a build:

    PYTHONPATH=build/normal/python /usr/bin/python3 python/bench/mesh_benchmark.py \\
        --cpp build/normal/bench/MeshAlgoBenchmark
"""

import argparse
import json
import statistics
import subprocess
import time

import numpy as np

import Tovlin
import TovlinArnold
import TovlinScene

QUADS_PER_SIDE = 1000
VERTICES_PER_SIDE = QUADS_PER_SIDE + 1
NUM_FACES = QUADS_PER_SIDE * QUADS_PER_SIDE
NUM_CREASES = 10000
CREASE_LENGTH = 3


def mesh_arrays(num_samples):
    """The NumPy arrays of the mesh: topology, uvs and creases shared, positions and normals per sample."""
    v = np.arange(VERTICES_PER_SIDE * QUADS_PER_SIDE, dtype=np.int32).reshape(QUADS_PER_SIDE, VERTICES_PER_SIDE)
    v = v[:, :QUADS_PER_SIDE]
    ids = np.stack([v, v + 1, v + VERTICES_PER_SIDE + 1, v + VERTICES_PER_SIDE], axis=-1).ravel()
    column, row = np.meshgrid(np.arange(VERTICES_PER_SIDE, dtype=np.float32),
                              np.arange(VERTICES_PER_SIDE, dtype=np.float32))
    arrays = {
        "verticesPerFace": np.full(NUM_FACES, 4, dtype=np.int32),
        "vertexIds": np.ascontiguousarray(ids),
        "uv": np.column_stack([column.ravel(), row.ravel()]) / np.float32(QUADS_PER_SIDE),
        "creaseLengths": np.full(NUM_CREASES, CREASE_LENGTH, dtype=np.int32),
        "creaseIds": np.arange(NUM_CREASES * CREASE_LENGTH, dtype=np.int32),
        "creaseSharpnesses": np.full(NUM_CREASES, 2.0, dtype=np.float32),
    }
    for sample in range(num_samples):
        arrays[f"P{sample}"] = np.column_stack(
            [column.ravel(), row.ravel(), np.full(column.size, sample, dtype=np.float32)])
        arrays[f"N{sample}"] = np.tile(np.array([0, sample, 1], dtype=np.float32), (4 * NUM_FACES, 1))
    return {name: np.ascontiguousarray(array, dtype=array.dtype) for name, array in arrays.items()}


def build_data(arrays, num_samples):
    """The data objects of the mesh, each made from its array in one copy."""
    data = {
        "verticesPerFace": Tovlin.IntVectorData(arrays["verticesPerFace"]),
        "vertexIds": Tovlin.IntVectorData(arrays["vertexIds"]),
        "uv": Tovlin.V2fVectorData(arrays["uv"], Tovlin.Interpretation.UV),
        "creaseLengths": Tovlin.IntVectorData(arrays["creaseLengths"]),
        "creaseIds": Tovlin.IntVectorData(arrays["creaseIds"]),
        "creaseSharpnesses": Tovlin.FloatVectorData(arrays["creaseSharpnesses"]),
    }
    for sample in range(num_samples):
        data[f"P{sample}"] = Tovlin.V3fVectorData(arrays[f"P{sample}"], Tovlin.Interpretation.Point)
        data[f"N{sample}"] = Tovlin.V3fVectorData(arrays[f"N{sample}"], Tovlin.Interpretation.Normal)
    return data


def make_samples(data, num_samples):
    samples = []
    for sample in range(num_samples):
        mesh = TovlinScene.MeshPrimitive(data["verticesPerFace"], data["vertexIds"], "catmullClark",
                                         data[f"P{sample}"])
        mesh.setCreases(data["creaseLengths"], data["creaseIds"], data["creaseSharpnesses"])
        mesh["uv"] = TovlinScene.PrimitiveVariable(TovlinScene.PrimitiveVariable.FaceVarying, data["uv"],
                                                   data["vertexIds"].copy())
        mesh["N"] = TovlinScene.PrimitiveVariable(TovlinScene.PrimitiveVariable.FaceVarying, data[f"N{sample}"])
        samples.append(mesh)
    return samples


def median_time(function, runs, setup=None):
    times = []
    for _ in range(runs):
        context = setup() if setup else None
        if context:
            context.__enter__()
        start = time.perf_counter()
        function()
        times.append(time.perf_counter() - start)
        if context:
            context.__exit__(None, None, None)
    return statistics.median(times)


def convert_seconds(samples, runs):
    if len(samples) == 1:
        convert = lambda: TovlinArnold.MeshAlgo.convert(samples[0], "mesh")
    else:
        convert = lambda: TovlinArnold.MeshAlgo.convert(samples, 0.0, 1.0, "mesh")
    return median_time(convert, runs, setup=lambda: TovlinArnold.UniverseBlock(True))


def cpp_convert_seconds(program):
    """The C++ conversion times of MeshAlgoBenchmark, by sample count."""
    output = subprocess.run([program, "--benchmark_filter=^convertMesh/", "--benchmark_format=json",
                             "--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true"],
                            check=True, capture_output=True, text=True).stdout
    result = {}
    for entry in json.loads(output)["benchmarks"]:
        if entry.get("aggregate_name") == "median":
            scale = {"ms": 1e-3, "us": 1e-6, "ns": 1e-9, "s": 1.0}[entry["time_unit"]]
            result[int(entry["run_name"].split("/")[1])] = entry["real_time"] * scale
    return result


def call_seconds(runs):
    """The time of one call that converts almost nothing (a sphere): the bindings' own cost per call, GIL
    release, universe lock and node handle included."""
    sphere = TovlinScene.SpherePrimitive()
    calls = 10000
    with TovlinArnold.UniverseBlock(True):
        names = [f"sphere{i}" for i in range(calls * runs)]
        batches = iter(range(0, len(names), calls))
        return median_time(
            lambda: [TovlinArnold.SphereAlgo.convert(sphere, name) for name in names[next(batches):][:calls]],
            runs) / calls


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cpp", help="the MeshAlgoBenchmark program, for the C++ figures")
    parser.add_argument("--runs", type=int, default=7)
    args = parser.parse_args()
    cpp = cpp_convert_seconds(args.cpp) if args.cpp else {}

    print(f"one small conversion from Python: {call_seconds(args.runs) * 1e6:.2f} us per call")
    for num_samples in (1, 3):
        arrays = mesh_arrays(num_samples)
        total_bytes = sum(array.nbytes for array in arrays.values())
        build = median_time(lambda: build_data(arrays, num_samples), args.runs)
        # memcpy of the bytes into new buffers (malloc and copy, as the data's vectors are made) and into
        # buffers already mapped.
        copies = median_time(lambda: [bytearray(memoryview(array)) for array in arrays.values()], args.runs)
        targets = [np.empty_like(array) for array in arrays.values()]
        mapped = median_time(lambda: [np.copyto(t, a) for t, a in zip(targets, arrays.values())], args.runs)
        samples = make_samples(build_data(arrays, num_samples), num_samples)
        python = convert_seconds(samples, args.runs)
        print(f"{num_samples} sample(s), {total_bytes / 1e6:.0f} MB of arrays:")
        print(f"  data from NumPy arrays  {build * 1e3:8.2f} ms   memcpy into new buffers {copies * 1e3:8.2f} ms"
              f" (ratio {build / copies:.2f}), into mapped buffers {mapped * 1e3:8.2f} ms")
        line = f"  convert from Python     {python * 1e3:8.2f} ms"
        if num_samples in cpp:
            line += (f"   from C++ {cpp[num_samples] * 1e3:8.2f} ms"
                     f"   overhead {100 * (python / cpp[num_samples] - 1):+.1f} %")
        print(line)


if __name__ == "__main__":
    main()
