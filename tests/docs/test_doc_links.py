#!/usr/bin/env python3
"""The page link checker (scripts/check-doc-links.py) against small made-up checkouts: one row
per kind of link, the broken ones found with their reason, the good ones left alone."""
import os
import runpy
import shutil
import sys
import tempfile
import types
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
# The checker's file name has a hyphen, so it is run for its functions rather than imported.
checker = types.SimpleNamespace(**runpy.run_path(
    os.path.join(HERE, '..', '..', 'scripts', 'check-doc-links.py'), run_name='check_doc_links'))

# docs/other.md, the page the rows link to from README.md.
OTHER = """# Other page

## Over HTTPS, and the fallback to plain HTTP

## Why it said `NO`

## Tests

## Tests

```sh
# not a heading
```
"""

# name: (the line in README.md, the reason expected, or None for a good link)
ROWS = {
    'file': ('[other](docs/other.md)', None),
    'image': ('![shot](docs/shot.png)', None),
    'own_heading': ('[top](#readme-title)', None),
    'heading_with_punctuation': ('[x](docs/other.md#over-https-and-the-fallback-to-plain-http)',
                                 None),
    'heading_with_code': ('[x](docs/other.md#why-it-said-no)', None),
    'repeated_heading': ('[x](docs/other.md#tests-1)', None),
    'web_address': ('[x](https://example.invalid/nowhere)', None),
    'in_a_fence': ('```\n[x](docs/missing.md)\n```', None),
    'in_a_code_span': ('`[x](docs/missing.md)`', None),
    'missing_file': ('[x](docs/missing.md)', 'no such file'),
    'missing_image': ('![x](shot.png)', 'no such file'),
    'missing_own_heading': ('[x](#nowhere)', 'no such heading'),
    'missing_heading': ('[x](docs/other.md#over-https)', 'no such heading'),
    'heading_in_a_fence': ('[x](docs/other.md#not-a-heading)', 'no such heading'),
    'repeated_too_often': ('[x](docs/other.md#tests-2)', 'no such heading'),
    'heading_of_a_file': ('[x](docs/shot.png#top)', 'no such heading'),
    'outside': ('[x](../outside.md)', 'outside the repository'),
}


class LinkCheckerTest(unittest.TestCase):
    def checkout(self, line):
        root = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, root)
        os.makedirs(os.path.join(root, 'docs'))
        with open(os.path.join(root, 'README.md'), 'w') as f:
            f.write('# README title\n\nText, then the link:\n\n%s\n' % line)
        with open(os.path.join(root, 'docs', 'other.md'), 'w') as f:
            f.write(OTHER)
        with open(os.path.join(root, 'docs', 'shot.png'), 'wb') as f:
            f.write(b'\x89PNG')
        return root

    def test_rows(self):
        for name, (line, why) in ROWS.items():
            with self.subTest(name):
                root = self.checkout(line)
                found = checker.broken(root, 'README.md')
                self.assertEqual([w for _, _, w in found], [why] if why else [], found)
                if why:
                    self.assertEqual(found[0][0], 5)  # the line of the link

    def test_every_page_checked(self):
        """docs/*.md are checked, not only the README, and main says so by its status."""
        root = self.checkout('[other](docs/other.md)')
        with open(os.path.join(root, 'docs', 'other.md'), 'a') as f:
            f.write('[x](missing.md)\n')
        self.assertEqual(checker.pages(root), ['README.md', 'docs/other.md'])
        self.assertEqual(checker.main(['check', root]), 1)
        os.remove(os.path.join(root, 'docs', 'other.md'))
        self.assertEqual(checker.main(['check', root]), 1)  # README's link now leads nowhere


if __name__ == '__main__':
    unittest.main(argv=sys.argv[:1])
