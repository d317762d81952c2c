#!/usr/bin/env python3
"""Tests of check_includes.py on small trees: what it lets through and what it refuses."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_includes  # noqa: E402

TABLE = """\
layer runtime
layer app/db
layer engine vault
layer app
native native/common native/wrem
generated l10n_gen runtime
allow app/db -> runtime
allow engine -> runtime app/db
allow vault -> engine
allow app -> engine app/db
allow native/wrem -> native/common
"""


class CheckIncludes(unittest.TestCase):
    def tree(self, files, table_extra=""):
        root = tempfile.mkdtemp()
        for path, text in files.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as f:
                f.write(text)
        table = os.path.join(root, "edges.txt")
        with open(table, "w") as f:
            f.write(TABLE + table_extra)
        return check_includes.check(root, check_includes.read_table(table))

    def test_allowed_edges_and_own_folder_includes_pass(self):
        faults = self.tree({
            "runtime/a.h": "",
            "app/db/rows.h": '#include "runtime/a.h"\n#include "app/db/other.h"\n',
            "app/db/other.h": "",
            "engine/e.cpp": '#include "app/db/rows.h"\n#include <vector>\n#include "l10n_gen/x.h"\n',
            "native/wrem/w.cpp": '#include "native/common/t.h"\n#include "w.h"\n',
            "native/wrem/w.h": "",
            "native/common/t.h": "",
        })
        self.assertEqual(faults, [])

    def test_an_upward_include_fails_until_it_is_a_named_exception(self):
        files = {"app/db/rows.cpp": '#include "engine/e.h"\n', "engine/e.h": ""}
        faults = self.tree(files)
        self.assertEqual(len(faults), 1)
        self.assertIn("may not include the higher 'engine'", faults[0])
        self.assertEqual(self.tree(files, "except app/db/rows.cpp -> engine/e.h : a reason\n"), [])

    def test_an_edge_outside_the_table_fails(self):
        faults = self.tree({"vault/v.cpp": '#include "app/db/rows.h"\n', "app/db/rows.h": ""})
        self.assertEqual(len(faults), 1)
        self.assertIn("vault -> app/db is not in the table", faults[0])

    def test_the_native_libraries_include_nothing_of_the_application(self):
        faults = self.tree({"native/wrem/w.cpp": '#include "runtime/a.h"\n', "runtime/a.h": ""})
        self.assertEqual(len(faults), 1)
        self.assertIn("native libraries include nothing", faults[0])

    def test_a_stale_exception_and_an_upward_allow_line_fail(self):
        faults = self.tree({"runtime/a.h": ""}, "except app/db/gone.cpp -> engine/e.h : fixed since\n"
                           "allow runtime -> app\n")
        self.assertTrue(any("no longer holds" in f for f in faults), faults)
        self.assertTrue(any("goes up a layer" in f for f in faults), faults)

    def test_a_folder_in_no_layer_fails(self):
        faults = self.tree({"screens/s.cpp": '#include "runtime/a.h"\n', "runtime/a.h": ""})
        self.assertEqual(len(faults), 1)
        self.assertIn("'screens' is in no layer", faults[0])


if __name__ == "__main__":
    unittest.main()
