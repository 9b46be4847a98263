#!/usr/bin/env python3
"""Checks every link of the project's pages (README.md, DEVELOPERS.md, docs/*.md), as a
repository browser resolves them: a relative path must name a file of the checkout, and a
#fragment a heading of that page, spelt as the browser makes anchors from headings.

    check-doc-links.py [REPOSITORY]      # prints each broken link, exits 1 if there is one

Web addresses are left alone: the tests reach no network. Links inside fenced blocks and code
spans are text, not links, and are skipped as a browser does."""
import os
import re
import sys

PAGES = ['README.md', 'DEVELOPERS.md']
LINK = re.compile(r'!?\[([^\]]*)\]\(([^)\s]+)\)')
FENCE = re.compile(r'^ *(```|~~~)')


def prose(text):
    """The page with its fenced blocks blanked (lines kept, so numbers stay right) and its code
    spans taken out."""
    lines, fenced = [], False
    for line in text.split('\n'):
        if FENCE.match(line):
            fenced = not fenced
            lines.append('')
        else:
            lines.append('' if fenced else line)
    return re.sub(r'`[^`]*`', lambda m: re.sub(r'[^\n]', ' ', m.group(0)), '\n'.join(lines))


def anchor(heading):
    """The anchor a repository browser gives a heading: the text of its links and code, lower
    case, punctuation dropped, spaces as hyphens."""
    text = re.sub(r'\[([^\]]*)\]\([^)]*\)', r'\1', heading).strip().lower()
    return re.sub(r'[^\w\- ]', '', text).replace(' ', '-')


def anchors(path):
    """Every anchor of a page; a heading repeated gets -1, -2, ... as the browser numbers them."""
    with open(path, encoding='utf-8') as f:
        text = f.read()
    fenced, times, found = False, {}, set()
    for line in text.split('\n'):
        if FENCE.match(line):
            fenced = not fenced
            continue
        m = None if fenced else re.match(r'#{1,6} +(.*?) *#* *$', line)
        if m:
            a = anchor(m.group(1))
            n = times.get(a, 0)
            times[a] = n + 1
            found.add(a if n == 0 else '%s-%d' % (a, n))
    return found


def broken(repository, page):
    """[(line, target, why)] for each link of PAGE (a path relative to REPOSITORY) that leads
    nowhere."""
    path = os.path.join(repository, page)
    with open(path, encoding='utf-8') as f:
        text = prose(f.read())
    found = []
    for m in LINK.finditer(text):
        target = m.group(2)
        line = text.count('\n', 0, m.start()) + 1
        if re.match(r'[a-z][a-z0-9+.-]*:', target):
            continue
        file_part, _, fragment = target.partition('#')
        where = os.path.normpath(os.path.join(os.path.dirname(path), file_part)) if file_part \
            else path
        if not os.path.realpath(where).startswith(os.path.realpath(repository) + os.sep):
            found.append((line, target, 'outside the repository'))
        elif not os.path.exists(where):
            found.append((line, target, 'no such file'))
        elif fragment and not (where.endswith('.md') and os.path.isfile(where)
                               and fragment in anchors(where)):
            found.append((line, target, 'no such heading'))
    return found


def pages(repository):
    docs = os.path.join(repository, 'docs')
    found = [p for p in PAGES if os.path.exists(os.path.join(repository, p))]
    if os.path.isdir(docs):
        found += sorted('docs/' + n for n in os.listdir(docs) if n.endswith('.md'))
    return found


def main(argv):
    repository = os.path.abspath(argv[1] if len(argv) > 1 else
                                 os.path.join(os.path.dirname(__file__), '..'))
    bad = 0
    checked = pages(repository)
    for page in checked:
        for line, target, why in broken(repository, page):
            print('%s:%d: %s: %s' % (page, line, target, why))
            bad += 1
    print('%d pages, %d broken links' % (len(checked), bad))
    return 1 if bad else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
