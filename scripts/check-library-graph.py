#!/usr/bin/env python3
"""Fails when the CMake target graph has a cycle: a library that reaches a library that reaches it
back, or a library that links itself. It also keeps the text of the library graph in a document
(docs/ARCHITECTURE.md) between the two marker lines

    <!-- library-graph:begin -->
    <!-- library-graph:end -->

Usage: scripts/check-library-graph.py [build-dir]     (default: build, configured already)
       scripts/check-library-graph.py --dot FILE      (a graph that cmake --graphviz wrote)
  with --write-doc DOC   write the graph text between the markers of DOC (after the cycle check)
       --check-doc DOC   also fail when the text between the markers of DOC is not the graph's

The graph comes from `cmake --graphviz`, written to a temporary folder. An executable's edge to
itself is left out: gtest_discover_tests makes every test program depend on itself.
The graph text names the program's libraries only: the static libraries that the program
(`quillbrook`) or the whole-archive link check (`qb_whole_archive_check`) reach, not the test,
benchmark or fuzzing ones. One line per library, from the bottom up (a library after every library
it links), with the program's libraries it links directly, by visibility.
Exit status: 0 acyclic (and the text current), 1 a cycle (each one is named) or a stale text,
2 the graph or the document could not be made or read.
"""

import argparse
import difflib
import os
import re
import subprocess
import sys
import tempfile

NODE = re.compile(r'^\s*"(?P<id>[^"]+)"\s*\[\s*label\s*=\s*"(?P<label>(?:[^"\\]|\\.)*)"'
                  r'\s*,\s*shape\s*=\s*(?P<shape>\w+)')
EDGE = re.compile(r'^\s*"(?P<src>[^"]+)"\s*->\s*"(?P<dst>[^"]+)"'
                  r'(?:\s*\[\s*style\s*=\s*(?P<style>\w+)\s*\])?')
EXECUTABLE_SHAPE = "egg"
STATIC_LIBRARY_SHAPE = "octagon"
# cmake --graphviz draws a PRIVATE link dotted, an INTERFACE one dashed and a PUBLIC one plain.
VISIBILITY = {None: "PUBLIC", "solid": "PUBLIC", "dashed": "INTERFACE", "dotted": "PRIVATE"}
VISIBILITY_ORDER = ("PUBLIC", "INTERFACE", "PRIVATE")
# The targets whose libraries make up the program: the executable and the link check that takes
# every library under src/ whole.
PROGRAM_ROOTS = ("quillbrook", "qb_whole_archive_check")
BEGIN_MARKER = "<!-- library-graph:begin -->"
END_MARKER = "<!-- library-graph:end -->"


def parse_dot(text):
    """Returns ({id: (label, shape)}, {(src, dst): visibility}) of the targets, without the
    legend. A link named twice keeps its widest visibility."""
    nodes, edges = {}, {}
    in_legend = False
    for line in text.splitlines():
        if line.lstrip().startswith("subgraph clusterLegend"):
            in_legend = True
            continue
        if in_legend:
            if line.strip() == "}":
                in_legend = False
            continue
        edge = EDGE.match(line)
        if edge:
            key = (edge.group("src"), edge.group("dst"))
            visibility = VISIBILITY.get(edge.group("style"), "PRIVATE")
            if key not in edges or (VISIBILITY_ORDER.index(visibility)
                                    < VISIBILITY_ORDER.index(edges[key])):
                edges[key] = visibility
            continue
        node = NODE.match(line)
        if node:
            nodes[node.group("id")] = (node.group("label"), node.group("shape"))
    return nodes, edges


def find_cycles(nodes, edges):
    """One cycle (a list of node ids, first == last) per strongly connected part that has one."""
    graph = {}
    for src, dst in edges:
        if src == dst and nodes.get(src, ("", ""))[1] == EXECUTABLE_SHAPE:
            continue
        graph.setdefault(src, set()).add(dst)
        graph.setdefault(dst, set())

    # Tarjan's strongly connected components, iterative so that deep graphs do not hit the
    # recursion limit.
    index, low, on_stack, stack, parts = {}, {}, set(), [], []
    counter = 0
    for root in sorted(graph):
        if root in index:
            continue
        work = [(root, iter(sorted(graph[root])))]
        index[root] = low[root] = counter
        counter += 1
        stack.append(root)
        on_stack.add(root)
        while work:
            node, children = work[-1]
            child = next(children, None)
            if child is not None:
                if child not in index:
                    index[child] = low[child] = counter
                    counter += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(graph[child]))))
                elif child in on_stack:
                    low[node] = min(low[node], index[child])
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                part = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    part.append(member)
                    if member == node:
                        break
                parts.append(set(part))

    cycles = []
    for part in parts:
        start = min(part, key=lambda n: nodes.get(n, (n, ""))[0])
        if len(part) == 1:
            if start in graph[start]:
                cycles.append([start, start])
            continue
        cycles.append(path_back(graph, part, start))
    return cycles


def path_back(graph, part, start):
    """A shortest path start -> ... -> start inside one strongly connected part."""
    previous = {}
    frontier = [start]
    while frontier:
        following = []
        for node in frontier:
            for child in sorted(graph[node]):
                if child not in part:
                    continue
                if child == start:
                    path = [start]
                    while node != start:
                        path.append(node)
                        node = previous[node]
                    path.append(start)
                    return list(reversed(path))
                if child not in previous:
                    previous[child] = node
                    following.append(child)
        frontier = following
    raise AssertionError("a strongly connected part without a cycle")


def graph_text(build_dir):
    # Given a folder without a cache, cmake would take it for a source folder and configure it
    # into the current one.
    if not os.path.isfile(os.path.join(build_dir, "CMakeCache.txt")):
        raise OSError("no configured build folder at " + build_dir)
    with tempfile.TemporaryDirectory(prefix="qb-graph-") as folder:
        dot = os.path.join(folder, "g.dot")
        run = subprocess.run(["cmake", "--graphviz=" + dot, build_dir],
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if run.returncode != 0 or not os.path.exists(dot):
            sys.stderr.write(run.stderr)
            raise OSError("cmake --graphviz failed on the build folder " + build_dir)
        with open(dot, encoding="utf-8") as f:
            return f.read()


def program_libraries(nodes, edges):
    """The ids of the static libraries that the program's targets reach. Imported targets
    ("Pkg::lib") and plain library files are left out: only the project's own libraries remain."""
    roots = [n for n, (label, _) in nodes.items() if label in PROGRAM_ROOTS]
    if not roots:
        raise ValueError("none of the program's targets (%s) is in the graph"
                         % ", ".join(PROGRAM_ROOTS))
    links = {}
    for src, dst in edges:
        links.setdefault(src, set()).add(dst)
    seen, work = set(roots), list(roots)
    while work:
        for child in links.get(work.pop(), ()):
            if child not in seen:
                seen.add(child)
                work.append(child)

    def own_library(n):
        label, shape = nodes.get(n, (n, ""))
        return shape == STATIC_LIBRARY_SHAPE and "::" not in label and "/" not in label
    return {n for n in seen if own_library(n)}


def library_graph_lines(nodes, edges):
    """One line per library of the program, from the bottom up: its name, then the libraries of
    the program it links directly, grouped by visibility. The graph must be acyclic."""
    libraries = program_libraries(nodes, edges)
    links = {n: {} for n in libraries}
    for (src, dst), visibility in edges.items():
        if src in libraries and dst in libraries and src != dst:
            links[src][dst] = visibility

    # The height of a library: 0 when it links none of the others, else one above the highest
    # library it links. Sorting by height puts every library after all it links.
    height = {}
    for root in libraries:
        work = [root]
        while work:
            node = work[-1]
            waiting = [c for c in links[node] if c not in height]
            if waiting:
                work.extend(waiting)
                continue
            work.pop()
            height[node] = 1 + max((height[c] for c in links[node]), default=-1)

    def label(n):
        return nodes[n][0]

    def order(n):
        return (height[n], label(n))
    width = max(len(label(n)) for n in libraries)
    lines = []
    for n in sorted(libraries, key=order):
        groups = []
        for visibility in VISIBILITY_ORDER:
            names = [label(c) for c in sorted(links[n], key=order) if links[n][c] == visibility]
            if names:
                groups.append(visibility + " " + " ".join(names))
        lines.append((label(n).ljust(width) + "  " + "; ".join(groups)).rstrip())
    return lines


def graph_block(lines):
    """The text that stands between the marker lines."""
    return "```text\n" + "".join(line + "\n" for line in lines) + "```\n"


def split_at_markers(doc):
    """(text up to and including the begin marker's line, text between, the rest); a ValueError
    when the markers are missing, repeated or out of order."""
    doc_lines = doc.splitlines(keepends=True)
    begins = [i for i, line in enumerate(doc_lines) if line.strip() == BEGIN_MARKER]
    ends = [i for i, line in enumerate(doc_lines) if line.strip() == END_MARKER]
    if len(begins) != 1 or len(ends) != 1 or begins[0] > ends[0]:
        raise ValueError("the document needs one line %s followed by one line %s"
                         % (BEGIN_MARKER, END_MARKER))
    b, e = begins[0], ends[0]
    return "".join(doc_lines[:b + 1]), "".join(doc_lines[b + 1:e]), "".join(doc_lines[e:])


def write_doc(path, block):
    """Puts block between the markers of the document; returns whether the file changed."""
    with open(path, encoding="utf-8") as f:
        doc = f.read()
    head, between, tail = split_at_markers(doc)
    if between == block:
        return False
    with open(path, "w", encoding="utf-8") as f:
        f.write(head + block + tail)
    return True


def stale_doc_diff(path, block):
    """The differences between the document's graph text and block, as diff lines; none when
    the text is current."""
    with open(path, encoding="utf-8") as f:
        _, between, _ = split_at_markers(f.read())
    return list(difflib.unified_diff(between.splitlines(), block.splitlines(),
                                     path + " (between the markers)", "the build's graph",
                                     lineterm=""))


def main(argv):
    parser = argparse.ArgumentParser(
        prog="check-library-graph.py",
        description="Checks that the CMake library graph is acyclic and keeps its text in a "
                    "document between two marker lines.")
    parser.add_argument("build_dir", nargs="?", default="build",
                        help="a configured build folder (default: build)")
    parser.add_argument("--dot", metavar="FILE", help="a graph that cmake --graphviz wrote")
    mode = parser.add_mutually_exclusive_group()
    mode.add_argument("--write-doc", metavar="DOC",
                      help="write the graph text between the marker lines of DOC")
    mode.add_argument("--check-doc", metavar="DOC",
                      help="fail when the graph text between the marker lines of DOC is stale")
    args = parser.parse_args(argv)
    if args.dot and args.build_dir != "build":
        parser.error("give either --dot FILE or a build folder, not both")
    try:
        if args.dot:
            with open(args.dot, encoding="utf-8") as f:
                text = f.read()
        else:
            text = graph_text(args.build_dir)
    except OSError as error:
        sys.stderr.write("check-library-graph: %s\n" % error)
        return 2

    nodes, edges = parse_dot(text)
    if not nodes:
        sys.stderr.write("check-library-graph: no targets in the graph\n")
        return 2
    cycles = find_cycles(nodes, edges)
    for cycle in cycles:
        names = [nodes.get(n, (n, ""))[0] for n in cycle]
        print("check-library-graph: cycle: " + " -> ".join(names), file=sys.stderr)
    if cycles:
        return 1
    print("check-library-graph: %d targets, no cycle" % len(nodes))
    doc = args.write_doc or args.check_doc
    if not doc:
        return 0

    try:
        block = graph_block(library_graph_lines(nodes, edges))
        if args.write_doc:
            changed = write_doc(doc, block)
            print("check-library-graph: %s %s" % (doc, "updated" if changed else "current"))
            return 0
        diff = stale_doc_diff(doc, block)
    except (OSError, ValueError) as error:
        sys.stderr.write("check-library-graph: %s: %s\n" % (doc, error))
        return 2
    if diff:
        sys.stderr.write("\n".join(diff) + "\n")
        sys.stderr.write("check-library-graph: the library graph in %s is stale; refresh it with "
                         "scripts/check-library-graph.py --write-doc %s <build-dir>\n"
                         % (doc, doc))
        return 1
    print("check-library-graph: the library graph in %s is current" % doc)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
