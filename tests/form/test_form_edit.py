#!/usr/bin/env python3
"""cmake/form_edit.py's cases: one table of named rows per operation, on small forms that have
what a maker's form may have (another order, absent properties, nested objects, binary data,
strings with '' and #13 escapes and + joins, CRLF line breaks)."""
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'cmake'))
import form_edit  # noqa: E402

FORM = """object Form1: TForm1
  Left = 192
  Caption = 'It''s'#13#10'two lines'
  object Image1: TImage
    Picture.Data = {
      0A544A50454749
      6D616765}
    Hint = 'a' +
      'b'
  end
  object cnu: TCheckNewUpdates
    CNU_ID = 'data.cnu'
    CNU_Server = 'updates.example.net/check.php'
    CNU_Probability = 5
    object inner: TLabel
      CNU_Server = 'the inner one'
    end
    Items = <
      item
        Name = 'x'
      end>
  end
end
"""

# A cnu with no properties at all, and one that is the last thing in a file without a final
# line break.
BARE = "object Form1: TForm1\n  object cnu: TCheckNewUpdates\n  end\nend\n"
NO_FINAL_BREAK = "object cnu: TCheckNewUpdates\n  CNU_ID = 'a'\nend"


class Get(unittest.TestCase):
    rows = [
        ('plain string', FORM, 'cnu', 'CNU_Server', 'updates.example.net/check.php'),
        ('number', FORM, 'cnu', 'CNU_Probability', '5'),
        ('escapes decoded', FORM, 'Form1', 'Caption', "It's\r\ntwo lines"),
        ('joined string', FORM, 'Image1', 'Hint', 'ab'),
        ('binary as written', FORM, 'Image1', 'Picture.Data', '{\n      0A544A50454749\n      6D616765}'),
        ('own object only, not the nested one', FORM, 'inner', 'CNU_Server', 'the inner one'),
        ('absent', FORM, 'cnu', 'CNU_PublicKey', None),
        ('not on the top object', FORM, 'Form1', 'CNU_Server', None),
        ('name in any case', FORM, 'CNU', 'cnu_server', 'updates.example.net/check.php'),
        ('CRLF form', FORM.replace('\n', '\r\n'), 'cnu', 'CNU_ID', 'data.cnu'),
    ]

    def test_rows(self):
        for name, form, obj, prop, want in self.rows:
            with self.subTest(name):
                self.assertEqual(form_edit.get(form, obj, prop), want)


class Edit(unittest.TestCase):
    rows = [
        # name, form, edits, (object, property, value after) checks, text that must stay
        ('set a present one', FORM, ['cnu.CNU_Probability=1'],
         [('cnu', 'CNU_Probability', '1'), ('cnu', 'CNU_ID', 'data.cnu')], 'CNU_Probability = 1\n'),
        ('set an absent one: after the object own others', FORM, ["cnu.CNU_PublicKey='ab12'"],
         [('cnu', 'CNU_PublicKey', 'ab12'), ('inner', 'CNU_PublicKey', None)],
         "Items = <\n      item\n        Name = 'x'\n      end>\n    CNU_PublicKey = 'ab12'\n  end\nend"),
        ('set in an object with no properties', BARE, ['cnu.CNU_UseHttps=True'],
         [('cnu', 'CNU_UseHttps', 'True')], '  object cnu: TCheckNewUpdates\n    CNU_UseHttps = True\n  end'),
        ('set the outer one, not the nested one', FORM, ["cnu.CNU_Server='h'"],
         [('cnu', 'CNU_Server', 'h'), ('inner', 'CNU_Server', 'the inner one')], None),
        ('set a multi-line value over another', FORM, ["Image1.Picture.Data={00}"],
         [('Image1', 'Picture.Data', '{00}'), ('Image1', 'Hint', 'ab')], None),
        ('set a string with escapes', FORM, ["cnu.CNU_SoftwareName='a'#13'b'''"],
         [('cnu', 'CNU_SoftwareName', "a\rb'")], None),
        ('remove a present one', FORM, ['-cnu.CNU_Probability'],
         [('cnu', 'CNU_Probability', None), ('cnu', 'CNU_Server', 'updates.example.net/check.php')], None),
        ('remove a multi-line one', FORM, ['-Image1.Picture.Data'],
         [('Image1', 'Picture.Data', None), ('Image1', 'Hint', 'ab')], None),
        ('remove an absent one', FORM, ['-cnu.CNU_PublicKey'], [('cnu', 'CNU_PublicKey', None)], None),
        ('remove then set again', FORM, ['-cnu.CNU_ID', "cnu.CNU_ID='x'"], [('cnu', 'CNU_ID', 'x')], None),
        ('CRLF kept', FORM.replace('\n', '\r\n'), ['cnu.CNU_Visible=False'],
         [('cnu', 'CNU_Visible', 'False')], "end>\r\n    CNU_Visible = False\r\n  end"),
        ('no final line break', NO_FINAL_BREAK, ['cnu.CNU_Probability=2'],
         [('cnu', 'CNU_Probability', '2'), ('cnu', 'CNU_ID', 'a')], None),
    ]

    def test_rows(self):
        for name, form, edits, checks, kept in self.rows:
            with self.subTest(name):
                text = form
                for edit in edits:
                    text = form_edit.apply_edit(text, edit)
                for obj, prop, want in checks:
                    self.assertEqual(form_edit.get(text, obj, prop), want, (obj, prop))
                if kept is not None:
                    self.assertIn(kept, text)

    def test_errors(self):
        rows = [
            ('no such object', FORM, 'nothing.CNU_ID=1'),
            ('not an edit', FORM, 'cnu.CNU_ID'),
            ('no object in the edit', FORM, '.CNU_ID=1'),
            ('unterminated string', "object cnu: T\n  A = 'x\nend\n", 'cnu.B=1'),
            ('unterminated binary', "object cnu: T\n  A = {00\nend\n", 'cnu.B=1'),
            ('object without end', "object cnu: T\n  A = 1\n", 'cnu.B=1'),
            ('a line that is none of the three', "object cnu: T\n  what\nend\n", 'cnu.B=1'),
        ]
        for name, form, edit in rows:
            with self.subTest(name):
                with self.assertRaises(form_edit.FormError):
                    form_edit.apply_edit(form, edit)


class QueryUrl(unittest.TestCase):
    rows = [
        ('stored values, lower-cased names', "object cnu: T\n  CNU_Server = 'h.example/p.php'\n"
         "  CNU_LicenceName = 'Pro'\n  CNU_SoftwareName = 'Zev'\n  CNU_MajorVersion = 3\n"
         "  CNU_MinorVersion = 14\n  CNU_UseHttps = True\nend\n", 'https://pro.zev.h.example/p.php?version=3.14'),
        ('the defaults', "object cnu: T\n  CNU_Server = 'h'\nend\n", 'http://public.software1.h?version=1.0'),
    ]

    def test_rows(self):
        for name, form, want in self.rows:
            with self.subTest(name):
                self.assertEqual(form_edit.query_url(form), want)


class ShellValues(unittest.TestCase):
    """What tests/e2e/form.sh hands the end-to-end scripts."""
    rows = [
        ('a maker form, a port in the server', "object cnu: T\n  CNU_ID = 'z.stamp'\n"
         "  CNU_CheckMaxTimeIntervalInDays = 30.5\n  CNU_Server = 'h.example:8080/a/b.php'\n"
         "  CNU_SoftwareName = 'Zev'\nend\n",
         {'query_host': 'public.zev.h.example', 'path': '/a/b.php', 'stamp': 'z.stamp',
          'request': 'GET /a/b.php?version=1.0', 'stale_days': '32',
          'query_url': 'http://public.zev.h.example:8080/a/b.php?version=1.0'}),
        ('no path, the defaults', "object cnu: T\n  CNU_Server = 'h'\nend\n",
         {'query_host': 'public.software1.h', 'path': '/', 'request': 'GET /?version=1.0',
          'stamp': 'data.cnu', 'stale_days': '2', 'probability': '1', 'public_key': ''}),
    ]

    def test_rows(self):
        for name, form, want in self.rows:
            with self.subTest(name):
                got = form_edit.shell_values(form)
                self.assertEqual({k: got[k] for k in want}, want)


class CommandLine(unittest.TestCase):
    """The calls CMake and the test scripts make: files in and out, the status."""

    def run_tool(self, *args):
        tool = os.path.join(os.path.dirname(form_edit.__file__), 'form_edit.py')
        return subprocess.run([sys.executable, tool, *args], capture_output=True, text=True)

    def test_edit_get_and_status(self):
        with tempfile.TemporaryDirectory() as d:
            src, out = os.path.join(d, 'in.dfm'), os.path.join(d, 'out.dfm')
            with open(src, 'w', newline='') as f:
                f.write(FORM)
            r = self.run_tool('edit', src, out, 'cnu.CNU_Probability=1', '-cnu.CNU_ID')
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(self.run_tool('get', out, 'cnu', 'CNU_Probability').stdout, '1\n')
            r = self.run_tool('get', out, 'cnu', 'CNU_ID')
            self.assertEqual(r.returncode, 1)
            self.assertIn('stores no CNU_ID', r.stderr)
            # An unchanged result leaves the file alone: a build depending on it stays built.
            os.utime(out, (0, 0))
            self.run_tool('edit', src, out, 'cnu.CNU_Probability=1', '-cnu.CNU_ID')
            self.assertEqual(os.stat(out).st_mtime, 0)
            r = self.run_tool('edit', src, out, 'nothing.CNU_ID=1')
            self.assertEqual(r.returncode, 1)
            self.assertIn('no object nothing', r.stderr)

    def test_edit_that_does_not_read_back(self):
        """An edit whose value the form reader cannot take back: status 1 naming the input, and
        OUT not written (absent, it stays absent; there, it keeps its text)."""
        rows = [
            ('unclosed quote', "cnu.CNU_Server='updates.example/x.php", None),
            ('unclosed quote, OUT there', "cnu.CNU_Server='updates.example/x.php", 'kept\n'),
            ('unclosed bracket', 'cnu.CNU_Flags=[a, b', None),
        ]
        for name, edit, existing in rows:
            with self.subTest(name), tempfile.TemporaryDirectory() as d:
                src, out = os.path.join(d, 'in.dfm'), os.path.join(d, 'out.dfm')
                with open(src, 'w', newline='') as f:
                    f.write(FORM)
                if existing is not None:
                    with open(out, 'w') as f:
                        f.write(existing)
                r = self.run_tool('edit', src, out, edit)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn(src + ': ', r.stderr)
                if existing is None:
                    self.assertFalse(os.path.exists(out))
                else:
                    with open(out) as f:
                        self.assertEqual(f.read(), existing)

    def test_the_shipped_form_reads(self):
        shipped = os.path.join(os.path.dirname(form_edit.__file__), '..', 'launcher', 'Unit1.dfm')
        form_edit.parse(form_edit.read(shipped))


if __name__ == '__main__':
    unittest.main()
