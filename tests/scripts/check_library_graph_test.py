#!/usr/bin/env python3
"""Tests of scripts/check-library-graph.py on small hand-written graphs in cmake --graphviz form:
the cycle check, the text of the program's library graph and the modes that write it into a
document and check it there."""

import contextlib
import importlib.util
import io
import os
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir,
                      "scripts", "check-library-graph.py")
spec = importlib.util.spec_from_file_location("check_library_graph", SCRIPT)
graph = importlib.util.module_from_spec(spec)
spec.loader.exec_module(graph)

LEGEND = """digraph "quillbrook" {
node [
  fontsize = "12"
];
subgraph clusterLegend {
  label = "Legend";
  color = black;
  edge [ style = invis ];
  legendNode0 [ label = "Executable", shape = egg ];
  legendNode1 [ label = "Static Library", shape = octagon ];
  legendNode0 -> legendNode1 [ style = solid ];
  legendNode1 -> legendNode0 [ label = "Interface", style = dashed ];
}
"""


def dot(nodes, edges):
    """A graph in cmake --graphviz form: nodes as (label, shape), edges as (src, dst, style)
    between labels, style None for a plain (PUBLIC) link."""
    ids = {label: "node%d" % i for i, (label, _) in enumerate(nodes)}
    lines = [LEGEND]
    for label, shape in nodes:
        lines.append('    "%s" [ label = "%s", shape = %s ];' % (ids[label], label, shape))
    for src, dst, style in edges:
        attr = " [ style = %s ]" % style if style else ""
        lines.append('    "%s" -> "%s"%s // %s -> %s' % (ids[src], ids[dst], attr, src, dst))
    lines.append("}")
    return "\n".join(lines) + "\n"


# The program and a test program over a diamond of libraries: qb_b links qb_c, and both link
# qb_a, so the bottom-up order (qb_a, qb_c, qb_b) is not the alphabetical one. Test libraries,
# imported targets, interface targets and plain library files are not the program's libraries.
PROGRAM_NODES = [
    ("quillbrook", "egg"), ("qb_app", "octagon"), ("qb_b", "octagon"), ("qb_c", "octagon"),
    ("qb_a", "octagon"), ("qb_only_checked", "octagon"), ("qb_whole_archive_check", "egg"),
    ("qb_options", "pentagon"), ("Boost::chrono", "doubleoctagon"),
    ("/usr/lib/libblitz.so", "septagon"), ("qb_a_tests", "egg"), ("qb_testmain", "octagon"),
    ("GTest::gtest", "octagon"),
]
PROGRAM_EDGES = [
    ("quillbrook", "qb_app", None), ("quillbrook", "qb_options", "dotted"),
    ("qb_app", "qb_b", "dotted"), ("qb_app", "qb_a", None),
    ("qb_b", "qb_c", None), ("qb_b", "qb_a", "dashed"), ("qb_b", "qb_options", "dotted"),
    ("qb_c", "qb_a", "dotted"), ("qb_c", "GTest::gtest", "dotted"),
    ("qb_a", "Boost::chrono", "dotted"), ("qb_a", "/usr/lib/libblitz.so", None),
    ("qb_whole_archive_check", "qb_only_checked", "dotted"),
    ("qb_whole_archive_check", "qb_a", "dotted"), ("qb_only_checked", "qb_a", None),
    ("qb_a_tests", "qb_a_tests", None), ("qb_a_tests", "qb_testmain", "dotted"),
    ("qb_testmain", "qb_a", None), ("qb_testmain", "GTest::gtest", None),
]
PROGRAM_LINES = [
    "qb_a",
    "qb_c             PRIVATE qb_a",
    "qb_only_checked  PUBLIC qb_a",
    "qb_b             PUBLIC qb_c; INTERFACE qb_a",
    "qb_app           PUBLIC qb_a; PRIVATE qb_b",
]

DOC_HEAD = "# Architecture\n\nThe map.\n\n<!-- library-graph:begin -->\n"
DOC_TAIL = "<!-- library-graph:end -->\n\n## After the graph\n"


def run_main(args):
    """main's exit status with what it wrote to standard output and the error stream."""
    out, err = io.StringIO(), io.StringIO()
    with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
        status = graph.main(args)
    return status, out.getvalue(), err.getvalue()


class ParseAndCycles(unittest.TestCase):
    def test_links_keep_their_visibility_and_the_legend_is_left_out(self):
        nodes, edges = graph.parse_dot(dot(PROGRAM_NODES, PROGRAM_EDGES))
        labels = {i: label for i, (label, _) in nodes.items()}
        named = {(labels[s], labels[d]): v for (s, d), v in edges.items()}
        self.assertEqual(named[("qb_app", "qb_a")], "PUBLIC")
        self.assertEqual(named[("qb_app", "qb_b")], "PRIVATE")
        self.assertEqual(named[("qb_b", "qb_a")], "INTERFACE")
        self.assertNotIn("Executable", labels.values())
        self.assertEqual(len(named), len(PROGRAM_EDGES))

    def test_cycles_are_found_and_a_test_programs_own_edge_is_not_one(self):
        cases = [
            ("acyclic, with a test program that depends on itself", PROGRAM_EDGES, []),
            ("two libraries that reach each other",
             PROGRAM_EDGES + [("qb_a", "qb_b", "dotted")], [["qb_a", "qb_b", "qb_a"]]),
            ("a library that links itself",
             PROGRAM_EDGES + [("qb_c", "qb_c", None)], [["qb_c", "qb_c"]]),
        ]
        for name, edges, expected in cases:
            with self.subTest(name):
                nodes, parsed = graph.parse_dot(dot(PROGRAM_NODES, edges))
                cycles = [[nodes[n][0] for n in cycle]
                          for cycle in graph.find_cycles(nodes, parsed)]
                self.assertEqual(cycles, expected)


class GraphText(unittest.TestCase):
    def test_program_libraries_from_the_bottom_up_with_their_direct_links(self):
        nodes, edges = graph.parse_dot(dot(PROGRAM_NODES, PROGRAM_EDGES))
        self.assertEqual(graph.library_graph_lines(nodes, edges), PROGRAM_LINES)

    def test_a_graph_without_the_program_has_no_library_text(self):
        nodes, edges = graph.parse_dot(dot([("qb_a", "octagon"), ("qb_a_tests", "egg")],
                                           [("qb_a_tests", "qb_a", "dotted")]))
        with self.assertRaisesRegex(ValueError, "quillbrook"):
            graph.library_graph_lines(nodes, edges)


class DocumentModes(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="qb-graph-test-")
        self.addCleanup(self.folder.cleanup)
        self.dot = self.file("g.dot", dot(PROGRAM_NODES, PROGRAM_EDGES))
        self.doc = self.file("ARCHITECTURE.md", DOC_HEAD + "old text\n" + DOC_TAIL)

    def file(self, name, text):
        path = os.path.join(self.folder.name, name)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        return path

    def read_doc(self):
        with open(self.doc, encoding="utf-8") as f:
            return f.read()

    def test_write_puts_the_text_between_the_markers_and_check_then_passes(self):
        self.assertEqual(run_main(["--dot", self.dot, "--check-doc", self.doc])[0], 1)
        status, out, _ = run_main(["--dot", self.dot, "--write-doc", self.doc])
        self.assertEqual(status, 0)
        self.assertIn("updated", out)
        expected = DOC_HEAD + "```text\n" + "\n".join(PROGRAM_LINES) + "\n```\n" + DOC_TAIL
        self.assertEqual(self.read_doc(), expected)
        self.assertEqual(run_main(["--dot", self.dot, "--check-doc", self.doc])[0], 0)
        status, out, _ = run_main(["--dot", self.dot, "--write-doc", self.doc])
        self.assertEqual((status, self.read_doc()), (0, expected))
        self.assertIn("current", out)

    def test_check_fails_on_a_stale_text_and_names_the_difference(self):
        run_main(["--dot", self.dot, "--write-doc", self.doc])
        # The graph gains a link: qb_c now also links qb_only_checked.
        self.file("g.dot", dot(PROGRAM_NODES, PROGRAM_EDGES + [("qb_c", "qb_only_checked", None)]))
        before = self.read_doc()
        status, _, err = run_main(["--dot", self.dot, "--check-doc", self.doc])
        self.assertEqual(status, 1)
        self.assertIn("-qb_c             PRIVATE qb_a", err)
        self.assertIn("stale", err)
        self.assertEqual(self.read_doc(), before)

    def test_missing_or_misplaced_markers_stop_both_modes(self):
        cases = [
            ("no markers", "# Architecture\n"),
            ("no end marker", DOC_HEAD + "text\n"),
            ("the end before the begin", DOC_TAIL + "text\n" + DOC_HEAD),
            ("two begin markers", DOC_HEAD + DOC_HEAD + DOC_TAIL),
        ]
        for name, text in cases:
            for mode in ("--write-doc", "--check-doc"):
                with self.subTest(name, mode=mode):
                    self.file("ARCHITECTURE.md", text)
                    status, _, err = run_main(["--dot", self.dot, mode, self.doc])
                    self.assertEqual(status, 2)
                    self.assertIn("<!-- library-graph:begin -->", err)
                    self.assertEqual(self.read_doc(), text)

    def test_a_cycle_fails_before_the_document_is_touched(self):
        self.file("g.dot", dot(PROGRAM_NODES, PROGRAM_EDGES + [("qb_a", "qb_c", "dotted")]))
        before = self.read_doc()
        status, _, err = run_main(["--dot", self.dot, "--write-doc", self.doc])
        self.assertEqual(status, 1)
        self.assertIn("cycle: qb_a -> qb_c -> qb_a", err)
        self.assertEqual(self.read_doc(), before)

    def test_a_missing_document_or_graph_is_reported(self):
        missing = os.path.join(self.folder.name, "none.md")
        self.assertEqual(run_main(["--dot", self.dot, "--check-doc", missing])[0], 2)
        self.assertEqual(run_main(["--dot", missing, "--check-doc", self.doc])[0], 2)


if __name__ == "__main__":
    unittest.main()
