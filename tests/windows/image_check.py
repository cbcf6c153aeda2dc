#!/usr/bin/python3
"""Checks the Windows client's executable image: headers, imports and resources.

Usage: image_check.py CLIENT.exe PROBE.exe
PROBE.exe runs under Wine (WINEPREFIX from the environment) to report the window icon that the
client's code carries, which the 32 x 32 image of the icon group must match pixel for pixel.
"""
import os
import struct
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

import pefile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402

CLIENT = PROBE = None

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
LANG_EN_US = 1033
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def decode_rgba_png(data):
    """Pixels of an 8-bit RGBA PNG, rows top to bottom, by the end-to-end tests' decoder."""
    with tempfile.NamedTemporaryFile(suffix=".png") as f:
        f.write(data)
        f.flush()
        return harness.read_png_rgba(f.name)


class Image(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pe = pefile.PE(CLIENT)
        cls.resources = {}  # (type, id) -> (language, bytes)
        for rtype in cls.pe.DIRECTORY_ENTRY_RESOURCE.entries:
            for rid in rtype.directory.entries:
                for lang in rid.directory.entries:
                    d = lang.data.struct
                    data = cls.pe.get_data(d.OffsetToData, d.Size)
                    cls.resources[(rtype.id, rid.id)] = (lang.id, data)

    def resource(self, rtype, rid):
        self.assertIn((rtype, rid), self.resources)
        return self.resources[(rtype, rid)][1]

    def test_is_a_64_bit_gui_program_for_windows_6_0(self):
        fh, oh = self.pe.FILE_HEADER, self.pe.OPTIONAL_HEADER
        self.assertEqual(fh.Machine, 0x8664)
        self.assertEqual(oh.Magic, 0x20B)
        self.assertEqual(oh.Subsystem, 2)  # Windows GUI: no console
        self.assertEqual((oh.MajorSubsystemVersion, oh.MinorSubsystemVersion), (6, 0))
        self.assertEqual((oh.MajorOperatingSystemVersion, oh.MinorOperatingSystemVersion), (6, 0))

    def test_main_stack_is_reserved_at_1_mib_with_4_kib_committed(self):
        oh = self.pe.OPTIONAL_HEADER
        self.assertEqual((oh.SizeOfStackReserve, oh.SizeOfStackCommit), (1048576, 4096))

    def test_high_entropy_aslr_dep_and_terminal_server_awareness_are_on(self):
        flags = self.pe.OPTIONAL_HEADER.DllCharacteristics
        for name, bit in [("HIGH_ENTROPY_VA", 0x20), ("DYNAMIC_BASE", 0x40), ("NX_COMPAT", 0x100),
                          ("TERMINAL_SERVER_AWARE", 0x8000)]:
            self.assertTrue(flags & bit, name)
        # Randomisation can only move an image that keeps its relocations.
        self.assertGreater(self.pe.OPTIONAL_HEADER.DATA_DIRECTORY[5].Size, 0)
        self.assertFalse(self.pe.FILE_HEADER.Characteristics & 0x1, "relocations stripped")

    def test_needs_no_dll_of_ours(self):
        dlls = {imp.dll.decode().lower() for imp in self.pe.DIRECTORY_ENTRY_IMPORT}
        for ours in ("libstdc++-6.dll", "libgcc_s_seh-1.dll", "libwinpthread-1.dll", "libbrotlidec.dll"):
            self.assertNotIn(ours, dlls)
        self.assertIn("kernel32.dll", dlls)

    def test_resources_are_in_language_1033_and_of_four_kinds_only(self):
        self.assertEqual({lang for lang, _ in self.resources.values()}, {LANG_EN_US})
        self.assertEqual({t for t, _ in self.resources}, {RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST})
        self.assertEqual([k for k in self.resources if k[0] == RT_GROUP_ICON], [(RT_GROUP_ICON, 32512)])

    def test_icon_group_holds_six_rgba_pngs_in_the_fixed_order(self):
        group = self.resource(RT_GROUP_ICON, 32512)
        reserved, kind, count = struct.unpack("<HHH", group[:6])
        self.assertEqual((reserved, kind, count), (0, 1, 6))
        sizes = []
        for i in range(count):
            w, h, colours, _, planes, bits, size, icon_id = struct.unpack("<BBBBHHIH", group[6 + 14 * i:20 + 14 * i])
            self.assertEqual((colours, planes, bits), (0, 1, 32))
            png = self.resource(RT_ICON, icon_id)
            self.assertEqual(size, len(png))
            self.assertEqual(png[:8], PNG_SIGNATURE)
            pw, ph, depth, colour = struct.unpack(">IIBB", png[16:26])
            self.assertEqual((depth, colour), (8, 6), "8-bit RGBA")
            self.assertEqual((pw, ph), (w or 256, h or 256))
            sizes.append((w, h))
        # 256 is written as 0 in the directory.
        self.assertEqual(sizes, [(32, 32), (16, 16), (24, 24), (48, 48), (64, 64), (0, 0)])

    def test_icon_32_pixels_equal_the_compiled_in_window_icon(self):
        group = self.resource(RT_GROUP_ICON, 32512)
        first_id = struct.unpack("<H", group[6 + 12:6 + 14])[0]
        width, height, pixels = decode_rgba_png(self.resource(RT_ICON, first_id))
        self.assertEqual((width, height, len(pixels)), (32, 32, 4096))
        env = dict(os.environ, TW_PROBE_MODE="icon-pixels")
        run = subprocess.run(["wine", PROBE], env=env, capture_output=True, timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr.decode(errors="replace"))
        size, hexed = run.stdout.decode().split()
        self.assertEqual(size, "32x32")
        self.assertEqual(bytes.fromhex(hexed), pixels)

    def test_version_block_has_the_fixed_part_and_strings(self):
        fixed = self.pe.VS_FIXEDFILEINFO[0]
        version = (0 << 16 | 1, 0 << 16 | 0)  # 0.1.0.0
        self.assertEqual((fixed.FileVersionMS, fixed.FileVersionLS), version)
        self.assertEqual((fixed.ProductVersionMS, fixed.ProductVersionLS), version)
        self.assertEqual((fixed.FileFlagsMask, fixed.FileFlags, fixed.FileOS, fixed.FileType),
                         (0x3F, 0, 0x40004, 1))
        tables, translations = [], []
        for info in self.pe.FileInfo[0]:
            for table in getattr(info, "StringTable", []):
                tables.append((table.LangID, table.entries))
            for var in getattr(info, "Var", []):
                translations.append(var.entry)
        self.assertEqual(tables, [(b"000004b0", {
            b"CompanyName": b"brindlemoor",
            b"FileDescription": b"Tallywren",
            b"FileVersion": b"0.1.0",
            b"ProductName": b"Tallywren",
            b"ProductVersion": b"0.1.0",
        })])
        self.assertEqual(translations, [{b"Translation": "0x0000 0x04b0"}])

    def test_manifest_names_only_the_common_controls_dependency(self):
        ns = "{urn:schemas-microsoft-com:asm.v1}"
        root = ET.fromstring(self.resource(RT_MANIFEST, 1))
        self.assertEqual(root.tag, ns + "assembly")
        self.assertEqual([child.tag for child in root], [ns + "dependency"])
        dependent = list(root[0])
        self.assertEqual([d.tag for d in dependent], [ns + "dependentAssembly"])
        identity = list(dependent[0])
        self.assertEqual([i.tag for i in identity], [ns + "assemblyIdentity"])
        self.assertEqual(identity[0].attrib, {
            "type": "win32",
            "name": "Microsoft.Windows.Common-Controls",
            "version": "6.0.0.0",
            "processorArchitecture": "*",
            "publicKeyToken": "6595b64144ccf1df",
            "language": "*",
        })


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    CLIENT, PROBE = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0], "-v"])
