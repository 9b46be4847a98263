"""The web server rules of the update server's page (docs/reference-server.md, the README's
page for the server), read from the page itself, so that what the tests run is what a maker copies.

    readme = page(repository)                        # the page's path
    snippet(readme, 'apache', 'KORVAN_CNU_CONFIG')   # the one ```apache block holding that text
    replaced(text, [(old, new), ...])                 # each OLD must be there
"""
import os
import re


def page(repository):
    return os.path.join(repository, 'docs', 'reference-server.md')


def blocks(readme):
    """The fenced blocks of the update server's page: [(language, text)], indentation of a list
    item taken off."""
    with open(readme) as f:
        text = f.read()
    found = []
    for m in re.finditer(r'(?m)^( *)```(\w*)\n(.*?)^\1```$', text, re.S):
        indent = m.group(1)
        lines = m.group(3).splitlines()
        found.append((m.group(2), '\n'.join(l[len(indent):] if l.startswith(indent) else l
                                            for l in lines) + '\n'))
    return found


def snippet(readme, language, containing):
    matches = [t for lang, t in blocks(readme) if lang == language and containing in t]
    if len(matches) != 1:
        raise RuntimeError('%s: %d %s blocks hold %r, not one' % (readme, len(matches),
                                                                   language, containing))
    return matches[0]


def replaced(text, pairs):
    for old, new in pairs:
        if old not in text:
            raise RuntimeError('snippet has no %r:\n%s' % (old, text))
        text = text.replace(old, new)
    return text


def without_line(text, containing):
    lines = text.splitlines(True)
    kept = [l for l in lines if containing not in l]
    if len(kept) != len(lines) - 1:
        raise RuntimeError('snippet has not one line with %r:\n%s' % (containing, text))
    return ''.join(kept)
