#!/usr/bin/env python3
"""Tests of the help file generator's refusals and of its number encodings;
what a viewer reads back is tested in tests/help."""

import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hlpgen  # noqa: E402

GOOD = "Help file: T\n\n= One\nContext: 1 ONE\n\nText.\n"


class Refusals(unittest.TestCase):
    CASES = [
        ("text before the first topic", "Stray text.\n" + GOOD),
        ("has no Context line", "= One\n\nText.\n"),
        ("used twice", GOOD + "= Two\nContext: 1 TWO\n"),
        ("hash alike", GOOD + "= Two\nContext: 2 one\n"),  # names hash without case
        ("unpaired '*'", GOOD + "Half *bold.\n"),
        ("expected 'Context: NUMBER NAME'", "= One\nContext: ONE 1\n"),
        ("no topic", "Help file: T\n"),
        ("keyword 'alpha' in 'One' and 'Two'",
         "= One\nContext: 1 ONE\nKeywords: Alpha\n\n= Two\nContext: 2 TWO\nKeywords: alpha\n"),
        ("an empty keyword", "= One\nContext: 1 ONE\nKeywords: a;; b\n"),
        ("jump 'there' to unknown context NOWHERE", GOOD + "Go {there|NOWHERE}.\n"),
        ("jump 'there' names no context", GOOD + "Go {there|no where}.\n"),
        ("a jump is written", GOOD + "Go {there}.\n"),
    ]

    def test_each_bad_source_is_refused_with_its_reason(self):
        for reason, text in self.CASES:
            with self.subTest(reason=reason):
                with self.assertRaisesRegex(hlpgen.SourceError, reason):
                    hlpgen.parse_source(text)

    def test_a_refused_source_writes_no_file_and_exits_1(self):
        with tempfile.TemporaryDirectory() as d:
            source, output = os.path.join(d, "bad.txt"), os.path.join(d, "bad.HLP")
            with open(source, "w", encoding="utf-8") as f:
                f.write("= One\n\nText.\n")
            run = subprocess.run([sys.executable, hlpgen.__file__, source, output],
                                 capture_output=True, text=True)
            self.assertEqual(run.returncode, 1)
            self.assertIn("has no Context line", run.stderr)
            self.assertFalse(os.path.exists(output))

    def test_text_outside_windows_1252_is_refused(self):
        with tempfile.TemporaryDirectory() as d:
            source, output = os.path.join(d, "greek.txt"), os.path.join(d, "greek.HLP")
            with open(source, "w", encoding="utf-8") as f:
                f.write(GOOD + "\u03a9 is not in the code page.\n")
            run = subprocess.run([sys.executable, hlpgen.__file__, source, output],
                                 capture_output=True, text=True)
            self.assertEqual(run.returncode, 1)
            self.assertFalse(os.path.exists(output))


class Encodings(unittest.TestCase):
    def test_compressed_numbers_take_the_size_their_value_needs(self):
        cases = [
            (hlpgen.compressed_ushort, 0, b"\x00"), (hlpgen.compressed_ushort, 127, b"\xfe"),
            (hlpgen.compressed_ushort, 128, b"\x01\x01"),
            (hlpgen.compressed_short, -16, b"\x60"), (hlpgen.compressed_short, 63, b"\xfe"),
            (hlpgen.compressed_short, 64, b"\x81\x80"),
            (hlpgen.compressed_long, 5, b"\x0a\x80"),
            (hlpgen.compressed_long, 0x4000, b"\x01\x80\x00\x80"),
        ]
        for encode, value, expected in cases:
            with self.subTest(encode=encode.__name__, value=value):
                self.assertEqual(encode(value), expected)

    def test_a_short_last_topic_block_is_padded_for_the_viewer(self):
        records = [hlpgen.Record(hlpgen.TOPIC_HEADER_RECORD, b"\0" * 28, b"T"),
                   hlpgen.Record(hlpgen.DISPLAY_RECORD, b"", b"x" * 3540),
                   hlpgen.Record(hlpgen.DISPLAY_RECORD, b"", b"y")]
        hlpgen.layout(records)
        self.assertEqual([r.block for r in records], [0, 0, 1])
        data = hlpgen.topic_file(records)
        self.assertEqual(len(data) - hlpgen.TOPIC_BLOCK_SIZE, hlpgen.LAST_BLOCK_MINIMUM)

    def test_context_names_hash_without_regard_to_case(self):
        self.assertEqual(hlpgen.context_hash("Vrnx_1.a"), hlpgen.context_hash("VRNX_1.A"))
        self.assertEqual(hlpgen.context_hash("A1"), 17 * 43 + 1)


if __name__ == "__main__":
    unittest.main()
