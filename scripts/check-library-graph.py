#!/usr/bin/env python3
"""Fails when the CMake target graph has a cycle: a library that reaches a library that reaches it
back, or a library that links itself.

Usage: scripts/check-library-graph.py [build-dir]     (default: build, configured already)
       scripts/check-library-graph.py --dot FILE      (a graph that cmake --graphviz wrote)

The graph comes from `cmake --graphviz`, written to a temporary folder. An executable's edge to
itself is left out: gtest_discover_tests makes every test program depend on itself.
Exit status: 0 acyclic, 1 a cycle (each one is named), 2 the graph could not be made or read.
"""

import os
import re
import subprocess
import sys
import tempfile

NODE = re.compile(r'^\s*"(?P<id>[^"]+)"\s*\[\s*label\s*=\s*"(?P<label>(?:[^"\\]|\\.)*)"'
                  r'\s*,\s*shape\s*=\s*(?P<shape>\w+)')
EDGE = re.compile(r'^\s*"(?P<src>[^"]+)"\s*->\s*"(?P<dst>[^"]+)"')
EXECUTABLE_SHAPE = "egg"


def parse_dot(text):
    """Returns ({id: (label, shape)}, set of (src, dst)) of the targets, without the legend."""
    nodes, edges = {}, set()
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
            edges.add((edge.group("src"), edge.group("dst")))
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


def main(argv):
    try:
        if len(argv) == 2 and argv[0] == "--dot":
            with open(argv[1], encoding="utf-8") as f:
                text = f.read()
        elif len(argv) <= 1 and not (argv and argv[0].startswith("-")):
            text = graph_text(argv[0] if argv else "build")
        else:
            sys.stderr.write(__doc__)
            return 2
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
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
