# Copyright Contributors to the TovlinArnold project.
# SPDX-License-Identifier: BSD-3-Clause

"""Writes a type stub (.pyi) for each extension module, from the signatures and docstrings that pybind11 gives
every function. Usage: stubgen.py OUTPUT_DIR MODULE..."""

import inspect
import re
import sys
import textwrap
from pathlib import Path

HEADER = """# Type stubs of the {name} module, made from its docstrings by stubgen.py.

from typing import Any, Callable, ClassVar, Dict, Iterator, List, Optional, Sequence, Tuple, Union, overload

import numpy
import numpy.typing
{imports}
"""
OTHER_MODULES = ["Tovlin", "TovlinScene", "TovlinArnold", "ai"]


def clean(signature, module):
    """A pybind11 signature made valid Python: own-module prefixes dropped, defaults that are not literals
    replaced by '...', C++-only names made Any."""
    signature = re.sub(r"\b{}\.".format(re.escape(module)), "", signature)
    signature = re.sub(r"=\s*<[^>]*>", "= ...", signature)
    signature = re.sub(r"=\s*[A-Za-z_][\w.]*\.[A-Za-z_]\w*(?=[,)])", "= ...", signature)
    signature = re.sub(r"\b(handle|object|capsule|buffer|function)\b(?=[,)\]\s])", "Any", signature)
    return signature.replace("numpy.ndarray", "numpy.typing.NDArray[Any]")


def overloads(doc):
    """(signature, docstring) of each form given in a pybind11 docstring."""
    lines = (doc or "").splitlines()
    if len(lines) > 1 and lines[1].strip() == "Overloaded function.":
        parts = re.split(r"\n\d+\. ", "\n" + "\n".join(lines[2:]))
        forms = []
        for part in parts:
            if part.strip():
                signature, _, rest = part.strip().partition("\n")
                forms.append((signature, rest.strip()))
        return forms
    if not lines:
        return []
    return [(lines[0], "\n".join(lines[1:]).strip())]


def function_stub(name, function, module, indent, static=False):
    forms = overloads(getattr(function, "__doc__", ""))
    out = []
    for signature, doc in forms:
        signature = clean(signature, module)
        match = re.match(r"^\s*[\w.]+(\(.*\))\s*(->\s*.+)?$", signature)
        if not match:
            continue
        parameters, result = match.group(1), match.group(2) or "-> None"
        if len(forms) > 1:
            out.append(indent + "@overload")
        if static:
            out.append(indent + "@staticmethod")
        body = '"""{}"""'.format(doc.replace('"""', "'''")) if doc else "..."
        out.append("{}def {}{} {}:".format(indent, name, parameters, result))
        out.append(indent + "    " + body)
    return out


def class_stub(name, cls, module, indent=""):
    bases = [base for base in cls.__bases__ if base.__name__ != "pybind11_object"]
    base_names = ", ".join(
        b.__name__ if b.__module__ == module else "{}.{}".format(b.__module__, b.__name__) for b in bases)
    out = ["{}class {}{}:".format(indent, name, "({})".format(base_names) if base_names else "")]
    inner = indent + "    "
    if cls.__doc__ and not cls.__doc__.startswith(name + "("):
        out.append(inner + '"""{}"""'.format(cls.__doc__.replace('"""', "'''")))
    if "__hash__" in cls.__dict__ and cls.__hash__ is None:
        out.append(inner + "__hash__: ClassVar[None]  # type: ignore[assignment]")
    members = getattr(cls, "__members__", None)
    for member in members or {}:
        out.append("{}{}: {}".format(inner, member, name))
    for attribute, value in sorted(cls.__dict__.items()):
        if attribute.startswith("__") and attribute not in ("__init__", "__getitem__", "__setitem__", "__len__",
                                                            "__contains__", "__delitem__", "__enter__", "__exit__",
                                                            "__eq__", "__ne__"):
            continue
        if inspect.isclass(value):
            out += class_stub(attribute, value, module, inner)
        elif isinstance(value, property):
            out.append("{}{}: Any".format(inner, attribute))
        elif isinstance(value, staticmethod):
            out += function_stub(attribute, value.__func__, module, inner, static=True)
        elif callable(value) and not members:
            out += function_stub(attribute, value, module, inner)
    if len(out) == 1:
        out.append(inner + "...")
    return out


def module_stub(module, name):
    out = []
    for attribute, value in sorted(vars(module).items()):
        if attribute.startswith("_"):
            continue
        if inspect.ismodule(value) and value.__name__ == "{}.{}".format(name, attribute):
            out.append("class {}:".format(attribute))
            out.append('    """{}"""'.format(value.__doc__ or attribute))
            for sub_name, sub_value in sorted(vars(value).items()):
                if callable(sub_value) and not sub_name.startswith("_"):
                    out += function_stub(sub_name, sub_value, name, "    ", static=True)
                elif isinstance(sub_value, int) and not sub_name.startswith("_"):
                    out.append("    {}: int".format(sub_name))
        elif inspect.isclass(value):
            out += class_stub(attribute, value, name) if value.__module__ == name else [
                "{} = {}.{}".format(attribute, value.__module__, value.__qualname__)]
        elif callable(value):
            out += function_stub(attribute, value, name, "")
        elif isinstance(value, int):
            out.append("{}: int".format(attribute))
    return out


def main():
    output = Path(sys.argv[1])
    for name in sys.argv[2:]:
        module = __import__(name)
        imports = "\n".join("import " + other for other in OTHER_MODULES if other != name)
        text = HEADER.format(name=name, imports=imports) + "\n" + "\n".join(module_stub(module, name)) + "\n"
        (output / (name + ".pyi")).write_text(text)


if __name__ == "__main__":
    main()
