#!/usr/bin/env python3
"""Writes the fuzz targets' seed inputs into seeds/<target>/, replacing what is there.

    tests/fuzz/make_seeds.py build/bin/dbxtool build-fuzz/bin/journal_seeds

dbxtool makes the CSV seeds of fuzz_import, as exports of the sample stations here;
journal_seeds the journals of fuzz_journal, as changes cut short leave them.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

RECORD = 438
FIELDS = [(0, 12), (12, 35), (47, 33), (80, 11), (91, 65), (156, 7), (163, 41),
          (204, 5), (209, 9), (218, 25), (243, 65), (308, 65), (373, 65)]
CALL, OLDCALL, NAME, BORN, STREET, ZIP, TOWN, DOK, LOC, TEL, MAIL, PR, NOTE = range(13)


def record(fields, fill=b"\0", terminated=False):
    """A record: every byte `fill`, then each field's Windows-1252 text and its terminator;
    every field at least a terminator when `terminated`, the fill's bytes after it."""
    r = bytearray(fill * RECORD)
    for f, text in ({**{f: b"" for f in range(13)}, **fields} if terminated else fields).items():
        offset, _ = FIELDS[f]
        r[offset:offset + len(text)] = text
        if offset + len(text) < RECORD:
            r[offset + len(text)] = 0
    return bytes(r)


def ansi(text):
    return text.encode("cp1252")


ERIKA = record({CALL: b"DL1ABC", NAME: ansi("Erika Müller"), STREET: ansi("Hauptstraße 1"), ZIP: b"12345",
                TOWN: ansi(" Köln "), DOK: b"Z99", LOC: b"JO31le", TEL: b"030 1234",
                NOTE: ansi('Club evening, "guests" welcome\r\n€ 5 a year')})
HANS = record({CALL: b"DK0XYZ", NAME: b"Hans Beispiel", DOK: b"C12", LOC: b"JO32", MAIL: b"hans@example.org"})
MAX = record({CALL: b"DO9SMP", NAME: b"Max Beispiel", LOC: b" JO62QN ", PR: b"DO9SMP@DB0XMP"}, fill=b"x",
             terminated=True)
THREE = ERIKA + HANS + MAX
# A callsign that runs on into the next field, and a record without any zero byte.
SPILLING = record({CALL: b"DL0VERYLONGCALL", NAME: b"Spills over"})
NO_ZERO = b"A" * RECORD
ODD = (record({CALL: b"dl1abc", NAME: b"lower case"}) + record({CALL: b"DL 1ABC", NAME: ansi("Ø in, ") + b"\x81 too"})
       + record({CALL: b"DL1ABC", NAME: b"Second DL1ABC", TOWN: b"tab\there\x01"}, fill=b"\x01")
       + record({CALL: b"", NAME: b"no callsign"}))


def merge_input(update, directory, flags=0):
    return bytes([flags, len(update) & 0xFF, len(update) >> 8]) + update + directory


def codepage_input(a, b, c):
    rest = a + b + c
    return bytes([len(a), len(b)]) + rest if len(rest) < 256 else None


NO_DIRECTORY, SAME_FILE, FIX_CHECKSUMS, WRITES_DONE, CHANGE_FIRST, REFUSED_BEFORE, JOURNAL_LINK, JOURNAL_FIFO = (
    1 << n for n in range(8))
OURS = SAME_FILE | FIX_CHECKSUMS  # a journal of this directory, as the program wrote it
(WALK, FIND_FIRST, LIST_LINES, TOOL_LIST, TOOL_CHECK, APPEND, REPLACE_OR_APPEND, MERGE, DELETE, CHANGE_IN_PLACE,
 TOOL_MERGE, TOOL_IMPORT, TOOL_DELETE) = range(13)


def journal_input(directory, journal, flags=0, operation=WALK, read=WALK):
    return bytes([flags, operation | read << 4, len(directory) & 0xFF, len(directory) >> 8]) + directory + journal


def journal_checksum(data):
    """The journal's checksum: FNV-1a over little-endian 64-bit words, the high bits folded down
    after each, then over the bytes left."""
    mask, h = (1 << 64) - 1, 0xCBF29CE484222325
    whole = len(data) - len(data) % 8
    for (word,) in struct.iter_unpack("<Q", data[:whole]):
        h = ((h ^ word) * 0x100000001B3) & mask
        h ^= h >> 29
    for byte in data[whole:]:
        h = ((h ^ byte) * 0x100000001B3) & mask
    return h


def without_identity(journal):
    """The journal with the device and inode of its scratch file cleared, its header summed
    again, so that every run writes the same seeds."""
    j = bytearray(journal)
    struct.pack_into("<QQ", j, 17, 0, 0)
    end = 37 + struct.unpack_from("<I", j, 33)[0]
    struct.pack_into("<Q", j, end, journal_checksum(bytes(j[:end])))
    return bytes(j)


def left_change(journal_seeds, before, states, written):
    """The directory and the journal that a change leaves when it dies: it took the directory
    `before` (None: none) through `states`, of the last one `written` bytes."""
    with tempfile.TemporaryDirectory() as folder:
        if before is not None:
            with open(os.path.join(folder, "quintara.dbx"), "wb") as f:
                f.write(before)
        names = []
        for n, state in enumerate(states):
            names.append("state-%d" % n)
            with open(os.path.join(folder, names[-1]), "wb") as f:
                f.write(state)
        subprocess.run([journal_seeds, "journal", str(written), *names], cwd=folder, check=True)
        with open(os.path.join(folder, "quintara.dbx"), "rb") as f:
            directory = f.read()
        with open(os.path.join(folder, "journal"), "rb") as f:
            return directory, without_identity(f.read())


def journal_seeds_of(journal_seeds):
    hans_new = record({CALL: b"DK0XYZ", NAME: b"Hans Neu", DOK: b"C13"})
    anna = record({CALL: b"OE3QQQ", NAME: b"Anna"})
    erika_2, erika_3 = (record({CALL: b"DL1ABC", NAME: b"Erika", TEL: tel}) for tel in (b"2", b"3"))
    # Ten records: the last one lies across the first 4096-byte page boundary.
    ten = THREE + b"".join(record({CALL: b"DL%dTEN" % n}) for n in range(7))
    ten_new = ten[:9 * RECORD] + record({CALL: b"DL6TEN", NAME: b"across a page"})

    def replaced(written):
        return left_change(journal_seeds, THREE, [ERIKA + hans_new + MAX], written)

    def seed(change, flags=OURS, **operations):
        return journal_input(*change, flags=flags, **operations)

    written_all = replaced(RECORD)
    return {
        "replaced-not-written": seed(replaced(0)),
        "replaced-half-written": seed(replaced(250), operation=FIND_FIRST),
        "replaced-all-written": seed(written_all, operation=LIST_LINES),
        "appended-over-a-fragment": seed(left_change(journal_seeds, THREE + HANS[:100], [THREE + anna], 300),
                                         operation=TOOL_LIST),
        "made-the-directory": seed(left_change(journal_seeds, None, [anna + HANS], 2 * RECORD), operation=TOOL_CHECK),
        # Cut short after its first record: undone, the directory would go with a station in it.
        "made-the-directory-in-part": seed(left_change(journal_seeds, None, [anna + HANS], RECORD),
                                           operation=TOOL_LIST),
        "directory-never-made": seed(left_change(journal_seeds, None, [anna], 0), flags=OURS | NO_DIRECTORY,
                                     operation=APPEND),
        # A record written twice, and one written over after it was appended.
        "two-batches": seed(left_change(journal_seeds, THREE + HANS[:100],
                                        [erika_2 + HANS + MAX + anna + HANS, erika_3 + HANS + MAX + MAX + HANS], 600),
                            operation=MERGE, read=FIND_FIRST),
        "across-a-page": seed(left_change(journal_seeds, ten, [ten_new], 4096 - 9 * RECORD),
                              operation=REPLACE_OR_APPEND),
        # One write over the last old record and the first appended one.
        "over-the-old-end": seed(left_change(journal_seeds, THREE, [THREE + anna, ERIKA + HANS + anna + MAX], 876)),
        "written-for-another-file": seed(written_all, flags=FIX_CHECKSUMS, operation=DELETE),
        "directory-cut-since": seed((THREE[:RECORD], written_all[1]), operation=CHANGE_IN_PLACE),
        "not-a-journal": journal_input(THREE, b"a letter, not a journal\n", operation=TOOL_MERGE, read=LIST_LINES),
        "torn-header": journal_input(THREE, written_all[1][:30], operation=TOOL_IMPORT),
        "refused-before": seed(written_all, flags=FIX_CHECKSUMS | REFUSED_BEFORE, operation=TOOL_DELETE),
        "journal-a-link": seed(written_all, flags=OURS | JOURNAL_LINK, operation=APPEND, read=TOOL_CHECK),
        "journal-a-fifo": seed(written_all, flags=OURS | JOURNAL_FIFO, operation=TOOL_DELETE),
        "change-first": seed(replaced(250), flags=OURS | CHANGE_FIRST, operation=MERGE),
        "change-first-refused": seed(written_all, flags=FIX_CHECKSUMS | CHANGE_FIRST, operation=TOOL_IMPORT),
        "writes-done": seed(replaced(250), flags=OURS | WRITES_DONE, operation=CHANGE_IN_PLACE, read=TOOL_LIST),
    }


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    dbxtool, journal_seeds = (os.path.abspath(program) for program in sys.argv[1:])
    here = os.path.dirname(os.path.abspath(__file__))
    seeds = {
        "fuzz_directory": {
            "three-stations": THREE,
            "with-fragment": THREE + HANS[:100],
            "empty": b"",
            "437-bytes": ERIKA[:437],
            "unterminated-call": SPILLING + NO_ZERO + HANS,
            "repeated-and-odd": ODD + ERIKA,
        },
        "fuzz_merge": {
            "replace-and-add": merge_input(record({CALL: b"DK0XYZ", NAME: b"Hans Neu"}) + record({CALL: b"OE3QQQ"}),
                                           THREE),
            "repeated-callsigns": merge_input(
                record({CALL: b"DL1ABC", TEL: b"1"}) + record({CALL: b"DK0XYZ"}) + record({CALL: b"DL1ABC", TEL: b"2"})
                + record({CALL: b"OE3QQQ", TEL: b"3"}) + record({CALL: b"OE3QQQ", TEL: b"4"}), THREE + HANS[:100]),
            "update-437-bytes": merge_input(HANS[:437], THREE),
            "update-with-fragment": merge_input(MAX + HANS[:50], ODD + ERIKA[:10]),
            "unterminated-calls": merge_input(SPILLING + NO_ZERO, NO_ZERO + THREE),
            "no-directory": merge_input(HANS, b"", flags=1),
            "no-update": merge_input(b"", THREE, flags=2),
            "other-name": merge_input(ERIKA, THREE, flags=4),
        },
        "fuzz_import": {
            "new-and-repeated": bytes([16 | 32]) + b"call,tel\nDL1ABC,1\nDL1ABC,2\nDL1ABC,3\nOE3QQQ,4\n\n,5\n",
            "into-no-directory": bytes([8]) + b"CALL,Name\r\nOE3QQQ,Anna\r\nOE3QQQ,Anna again\r\n",
            "after-a-fragment": bytes([4]) + b"call\nDO9NEW\n",
            "refused-too-long": bytes([0]) + b"call,name\nDL1ABC,A name far longer than thirty-two characters\n",
            "cut-too-long": bytes([1]) + b"call,name\nDL1ABCDEFGHIJK,A name far longer than thirty-two characters\n",
            "refused-unmappable": bytes([0]) + "call,name\nDL1ABC,Ωmega 漢\n".encode(),
            "replaced-unmappable": bytes([2]) + "call,name\nDK0XYZ,Ωmega 漢\n".encode(),
            "refused-malformed": bytes([0]) + b'call,name\nDL1ABC,a"b\nDK0XYZ,"never closed\n',
            "refused-no-call": bytes([0]) + b"name,dok\nx,y\n",
            "refused-waiting-update": bytes([16]) + b"call\nDL1ABC\n",
            "refused-bad-utf8": bytes([2]) + b"call,ort\nDL1ABC,K\xf6ln\n",
            "refused-beyond-any-field": bytes([0]) + b"call,name\nDL1ABC,\"" + b"x\r\n" * 100 + b"\"\nDK0XYZ,a\"b\n",
            "cut-beyond-any-field": bytes([1]) + b"call,name\nDL1ABCDEFGHIJ" + "\u2603".encode() + b"x" * 300 +
                                    b",\"" + b"y\r\n" * 100 + b"\xff\"\nDK0XYZ,after\n",
        },
        "fuzz_codepage": {
            "umlauts": codepage_input("*m?ller*".encode(), "Lieschen MÜLLER".encode(), "Straße €".encode()),
            "ansi-bytes": codepage_input(bytes(range(0x80, 0xA0)), bytes(range(0xA0, 0x100)), b"abc"),
            "invalid-utf8": codepage_input(b"\xc0\xaf\xed\xa0\x80", b"\xf5\x80\x80\x80", b"\xe2\x82"),
            "unmappable": codepage_input("Ω".encode(), "漢 😀".encode(), "\u0081\u009d".encode()),
            "patterns": codepage_input(b"*a*a*a*b", b"aaaaaaaaaaaaaaaaaaaaaaaa", b"**?"),
        },
    }
    # Exports of the stations by dbxtool itself: umlauts, quotes, a line break within a field.
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "quintara.dbx"), "wb") as f:
            f.write(THREE + ODD[RECORD:2 * RECORD])
        exports = {"exported": ([], 0), "exported-bom-truncated": (["--bom"], 1),
                   "exported-some-fields": (["--fields", "notiz,call,name"], 2)}
        for name, (options, flags) in exports.items():
            subprocess.run([dbxtool, "-C", folder, "export", *options, "out.csv"], check=True)
            with open(os.path.join(folder, "out.csv"), "rb") as f:
                seeds["fuzz_import"][name] = bytes([flags]) + f.read()
    seeds["fuzz_journal"] = journal_seeds_of(journal_seeds)
    for target, files in seeds.items():
        folder = os.path.join(here, "seeds", target)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        for name, data in files.items():
            assert data is not None and len(data) < 20000, name
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
