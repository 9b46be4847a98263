"""The web server rules of the README's update server sections, read from README.md itself, so
that what the tests run is what a maker copies.

    snippet(readme, 'apache', 'KORVAN_CNU_CONFIG')   # the one ```apache block holding that text
    replaced(text, [(old, new), ...])                 # each OLD must be there
"""
import re

SECTION = '## The reference update server'


def blocks(readme):
    """The fenced blocks of the update server's sections: [(language, text)], indentation of a
    list item taken off."""
    with open(readme) as f:
        text = f.read()
    start = text.index(SECTION + '\n')
    end = text.find('\n## ', start + len(SECTION))
    text = text[start:end if end >= 0 else len(text)]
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
        raise RuntimeError('README: %d %s blocks hold %r, not one' % (len(matches), language,
                                                                       containing))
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
