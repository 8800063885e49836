#!/usr/bin/env python3
"""The layer check on small trees: what it lets through and what it reports."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_layers  # noqa: E402

NOTE = """# Layers

## Order

| Layer | Holds | May use |
|---|---|---|
| low | the bottom | |
| mid | the middle | low |
| top | the top | low, mid |

## Edges the layout forces

| From | To | Why |
|---|---|---|
| `low/oxForced*` | `mid/oxNeeded.h` | a reason |
"""


class CheckLayersTest(unittest.TestCase):
    def check(self, files, note=NOTE, note_name="LAYERS.md", folder="vesk"):
        """The failures for a tree of the note and the given files (path: text)."""
        with tempfile.TemporaryDirectory() as directory:
            # A path beginning with "../" lands next to the tree.
            root = os.path.join(directory, folder)
            for path, text in {note_name: note, **files}.items():
                full = os.path.normpath(os.path.join(root, path))
                os.makedirs(os.path.dirname(full), exist_ok=True)
                with open(full, "w", encoding="utf-8") as out:
                    out.write(text)
            return check_layers.check(root, note_name)

    def test_cases(self):
        base = {"low/oxBase.h": "", "mid/oxNeeded.h": "", "mid/oxOther.h": "", "top/oxTop.h": ""}
        cases = [
            # (added files, expected failures)
            ({"mid/oxUser.cpp": '#include "low/oxBase.h"\n#include <vector>\n#include "generated.h"\n'}, []),
            ({"low/oxUp.cpp": '#include "low/oxBase.h"\n\n#include "mid/oxOther.h"\n'},
             ["low/oxUp.cpp:3: low may not include mid/oxOther.h (mid); see LAYERS.md"]),
            ({"low/oxForcedThing.cpp": '#include "mid/oxNeeded.h"\n'}, []),
            ({"low/oxForcedThing.cpp": '#include "mid/oxOther.h"\n'},
             ["low/oxForcedThing.cpp:1: low may not include mid/oxOther.h (mid); see LAYERS.md"]),
            ({"mid/inner/oxDeep.h": '#include "top/oxTop.h"\n'},
             ["mid/inner/oxDeep.h:1: mid may not include top/oxTop.h (top); see LAYERS.md"]),
            ({"mid/oxNear.cpp": '#  include "oxNeeded.h"\n#include "../low/oxBase.h"\n'}, []),
            ({"low/oxOut.cpp": '#include "../outside.h"\n', "../outside.h": ""},
             ["low/oxOut.cpp:1: includes ../outside.h, which lies outside vesk"]),
            ({"extra/oxA.cpp": "", "extra/oxB.cpp": '#include "top/oxTop.h"\n'},
             ["extra: a folder that LAYERS.md does not name; give it a row in the order"]),
        ]
        for added, expected in cases:
            with self.subTest(files=sorted(added)):
                self.assertEqual(self.check({**base, **added}), expected)

    def test_top_layer_and_note_name(self):
        # A daemon's note: its own name, and a row "." for the files at the top.
        note = NOTE.replace("| top | the top | low, mid |", "| `.` | the process | low, mid |")
        files = {"low/oxBase.h": "", "mid/oxOther.h": "", "oxServer.h": "",
                 "main.cpp": '#include "mid/oxOther.h"\n#include "oxServer.h"\n',
                 "mid/oxUp.cpp": '#include "oxServer.h"\n',
                 "low/oxOut.cpp": '#include "../outside.h"\n', "../outside.h": ""}
        self.assertEqual(self.check(files, note, "LAYOUT.md", "daemon"),
                         ["low/oxOut.cpp:1: includes ../outside.h, which lies outside daemon",
                          "mid/oxUp.cpp:1: mid may not include oxServer.h (.); see LAYOUT.md"])

    def test_note_errors(self):
        bad_use = NOTE.replace("| low, mid |", "| low, nowhere |")
        without_reason = NOTE.replace("| a reason |", "| |")
        for note in (bad_use, without_reason):
            with self.subTest(note=note[-60:]), tempfile.TemporaryDirectory() as root:
                with open(os.path.join(root, "LAYERS.md"), "w", encoding="utf-8") as out:
                    out.write(note)
                self.assertRaises(check_layers.NoteError, check_layers.check, root)


if __name__ == "__main__":
    unittest.main()
