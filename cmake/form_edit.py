#!/usr/bin/env python3
"""Reads and edits a text form file (launcher/Unit1.dfm) by its structure, not by its text:

  form_edit.py get FORM OBJECT PROPERTY
      prints the property's value: a string decoded ('' and #13 escapes, + joins), anything
      else as written; exits 1, saying so, when OBJECT has no such property.
  form_edit.py edit IN OUT EDIT...
      writes IN to OUT with the EDITs applied in order, each one of
        OBJECT.PROPERTY=VALUE   set: VALUE is written as the form writes it ('text', 5, True);
                                a property OBJECT does not store yet is added after its others
        -OBJECT.PROPERTY        remove, when present
      OUT is rewritten only when its text changes (so builds that depend on it rebuild only then).
  form_edit.py url FORM
      prints the launcher's query URL as the component makes it from the form's cnu object,
      with the component's defaults for properties the form does not store.
  form_edit.py shell FORM
      prints, as shell assignments (form_NAME=VALUE a line, quoted), what the end-to-end scripts
      check of the form's cnu object (tests/e2e/form.sh): one call for all of them.

The test launchers are made from the maker's form as it stands, so nothing here may assume the
shipped form's order, values or which properties it stores. Objects are found by name at any
depth; properties are those of that object itself, never of the objects inside it.
"""
import os
import re
import shlex
import sys

HEADER = re.compile(r'[ \t]*(object|inherited|inline)[ \t]+(?:(\w+)[ \t]*:[ \t]*)?(\w+)[ \t]*(\[\d+\])?[ \t]*$')
PROPERTY = re.compile(r'([ \t]*)([\w.]+)[ \t]*=[ \t]*')


class FormError(Exception):
    pass


class Property:
    def __init__(self, name, indent, start, value_start, value_end, end):
        self.name, self.indent = name, indent
        # start..end: the whole lines; value_start..value_end: the value as written.
        self.start, self.value_start, self.value_end, self.end = start, value_start, value_end, end


class Object:
    def __init__(self, name, indent, start):
        self.name, self.indent, self.start = name, indent, start
        self.properties, self.children = [], []
        self.body_start = self.end_line = 0  # after the header line; the start of the "end" line


def line_end(text, i):
    """The index just past the line break at or after i."""
    j = text.find('\n', i)
    return len(text) if j < 0 else j + 1


def scan_value(text, i):
    """The end of the value that starts at i: its last line break outside brackets, strings and
    binary data, and not after a '+' that joins the next line's string."""
    closers = []
    last = ''
    n = len(text)
    while i < n:
        c = text[i]
        if c == "'":
            i += 1
            while True:
                if i >= n:
                    raise FormError('a string without its closing quote')
                if text[i] in '\r\n':
                    raise FormError('a line break inside a string')
                if text[i] == "'":
                    if i + 1 < n and text[i + 1] == "'":
                        i += 2
                        continue
                    break
                i += 1
            i += 1
            last = "'"
        elif c == '{':
            j = text.find('}', i)
            if j < 0:
                raise FormError('binary data without its closing brace')
            i, last = j + 1, '}'
        elif c in '(<[':
            closers.append({'(': ')', '<': '>', '[': ']'}[c])
            i, last = i + 1, c
        elif c in ')>]':
            if not closers or closers.pop() != c:
                raise FormError('an unmatched %r' % c)
            i, last = i + 1, c
        elif c in '\r\n':
            if not closers and last != '+':
                return i
            i += 1
        elif c in ' \t':
            i += 1
        else:
            i, last = i + 1, c
    if closers:
        raise FormError('the form ends inside a value')
    return i


def parse(text):
    """The form's top object."""
    pos = 0
    n = len(text)
    stack = []
    top = None
    while pos < n:
        end = line_end(text, pos)
        line = text[pos:end].rstrip('\r\n')
        stripped = line.strip()
        if not stripped:
            pos = end
            continue
        header = HEADER.match(line)
        if header:
            obj = Object(header.group(2) or '', len(line) - len(line.lstrip()), pos)
            obj.body_start = end
            if stack:
                stack[-1].children.append(obj)
            elif top is None:
                top = obj
            else:
                raise FormError('more than one top object')
            stack.append(obj)
            pos = end
            continue
        if not stack:
            raise FormError('text outside any object: %r' % stripped[:40])
        if stripped == 'end':
            stack.pop().end_line = pos
            pos = end
            continue
        prop = PROPERTY.match(text, pos)
        if not prop:
            raise FormError('neither an object, a property nor an end: %r' % stripped[:40])
        value_end = scan_value(text, prop.end())
        stack[-1].properties.append(
            Property(prop.group(2), prop.group(1), pos, prop.end(), value_end, line_end(text, value_end)))
        pos = line_end(text, value_end)
    if top is None:
        raise FormError('no object in the form')
    if stack:
        raise FormError('object %s has no end' % stack[-1].name)
    return top


def find_object(obj, name):
    if obj.name.lower() == name.lower():
        return obj
    for child in obj.children:
        found = find_object(child, name)
        if found:
            return found
    return None


def find_property(obj, name):
    for prop in obj.properties:
        if prop.name.lower() == name.lower():
            return prop
    return None


def decode(value):
    """A string value's text ('a''b'#13'c' + 'd'); any other value as written."""
    out = []
    i, n = 0, len(value)
    while i < n:
        c = value[i]
        if c == "'":
            j = i + 1
            while True:
                if value[j] == "'":
                    if j + 1 < n and value[j + 1] == "'":
                        out.append("'")
                        j += 2
                        continue
                    break
                out.append(value[j])
                j += 1
            i = j + 1
        elif c == '#':
            m = re.match(r'#(\$[0-9A-Fa-f]+|\d+)', value[i:])
            if not m:
                return value.strip()
            code = m.group(1)
            out.append(chr(int(code[1:], 16) if code.startswith('$') else int(code)))
            i += m.end()
        elif c in ' \t\r\n+':
            i += 1
        else:
            return value.strip()
    return ''.join(out)


def object_named(text, obj_name):
    obj = find_object(parse(text), obj_name)
    if obj is None:
        raise FormError('no object %s in the form' % obj_name)
    return obj


def get(text, obj_name, prop_name):
    obj = object_named(text, obj_name)
    prop = find_property(obj, prop_name)
    if prop is None:
        return None
    return decode(text[prop.value_start:prop.value_end])


def newline_of(text):
    return '\r\n' if '\r\n' in text else '\n'


def set_property(text, obj_name, prop_name, value):
    obj = object_named(text, obj_name)
    prop = find_property(obj, prop_name)
    if prop is not None:
        return text[:prop.value_start] + value + text[prop.value_end:]
    if obj.properties:
        last = obj.properties[-1]
        at, indent = last.end, last.indent
    else:
        at, indent = obj.body_start, ' ' * (obj.indent + 2)
    if at > 0 and text[at - 1] != '\n':
        # The last property ends the file without a line break.
        text, at = text[:at] + newline_of(text) + text[at:], at + len(newline_of(text))
    return text[:at] + indent + prop_name + ' = ' + value + newline_of(text) + text[at:]


def remove_property(text, obj_name, prop_name):
    obj = object_named(text, obj_name)
    prop = find_property(obj, prop_name)
    if prop is None:
        return text
    return text[:prop.start] + text[prop.end:]


def apply_edit(text, edit):
    remove = edit.startswith('-')
    target, _, value = edit[1:].partition('=') if remove else edit.partition('=')
    obj_name, dot, prop_name = target.partition('.')
    if not dot or not obj_name or not prop_name or (not remove and not _):
        raise FormError('not an edit (OBJECT.PROPERTY=VALUE or -OBJECT.PROPERTY): %r' % edit)
    if remove:
        return remove_property(text, obj_name, prop_name)
    return set_property(text, obj_name, prop_name, value)


DEFAULTS = {'CNU_Server': '', 'CNU_SoftwareName': 'Software1', 'CNU_LicenceName': 'public',
            'CNU_ID': 'data.cnu', 'CNU_Probability': '1', 'CNU_CheckMaxTimeIntervalInDays': '0',
            'CNU_MajorVersion': '1', 'CNU_MinorVersion': '0', 'CNU_PublicKey': '',
            'CNU_UseSystemProxy': 'False', 'CNU_UseHttps': 'False'}


def cnu_values(text):
    """The cnu object's update-check values, the component's defaults where none is stored."""
    obj = find_object(parse(text), 'cnu')
    if obj is None:
        raise FormError('no object cnu in the form')
    values = dict(DEFAULTS)
    for name in DEFAULTS:
        prop = find_property(obj, name)
        if prop is not None:
            values[name] = decode(text[prop.value_start:prop.value_end])
    return values


def shell_values(text):
    """What the end-to-end scripts check, by name."""
    v = cnu_values(text)
    server = v['CNU_Server']
    host, slash, path = server.partition('/')
    version = '%s.%s' % (v['CNU_MajorVersion'], v['CNU_MinorVersion'])
    labels = '%s.%s.' % (v['CNU_LicenceName'].lower(), v['CNU_SoftwareName'].lower())
    return {
        'server': server, 'product': v['CNU_SoftwareName'], 'licence': v['CNU_LicenceName'],
        'stamp': v['CNU_ID'], 'probability': v['CNU_Probability'],
        'interval': v['CNU_CheckMaxTimeIntervalInDays'], 'public_key': v['CNU_PublicKey'],
        'use_system_proxy': v['CNU_UseSystemProxy'], 'use_https': v['CNU_UseHttps'],
        'version': version,
        # The name the hosts file gives and the Host header carries (no port).
        'query_host': labels + host.rsplit(':', 1)[0] if ':' in host else labels + host,
        'path': '/' + path if slash else '/',
        'query_url': 'http://%s%s?version=%s' % (labels, server, version),
        'request': 'GET %s?version=%s' % ('/' + path if slash else '/', version),
        # A stamp this many days old is past the interval.
        'stale_days': str(int(float(v['CNU_CheckMaxTimeIntervalInDays'])) + 2),
    }


def query_url(text):
    """What TCheckNewUpdates::CNU_QueryURL makes of the form's cnu object."""
    values = cnu_values(text)

    def value(name, default):
        return values[name]
    scheme = 'https://' if value('CNU_UseHttps', 'False').lower() == 'true' else 'http://'
    return '%s%s.%s.%s?version=%s.%s' % (
        scheme, value('CNU_LicenceName', 'public').lower(), value('CNU_SoftwareName', 'Software1').lower(),
        value('CNU_Server', ''), value('CNU_MajorVersion', '1'), value('CNU_MinorVersion', '0'))


def read(path):
    with open(path, 'r', encoding='latin-1', newline='') as f:
        return f.read()


def write_if_different(path, text):
    if os.path.exists(path) and read(path) == text:
        return
    with open(path, 'w', encoding='latin-1', newline='') as f:
        f.write(text)


def main(argv):
    try:
        if len(argv) == 4 and argv[0] == 'get':
            value = get(read(argv[1]), argv[2], argv[3])
            if value is None:
                print('%s: object %s stores no %s' % (argv[1], argv[2], argv[3]), file=sys.stderr)
                return 1
            sys.stdout.write(value + '\n')
            return 0
        if len(argv) >= 3 and argv[0] == 'edit':
            text = read(argv[1])
            for edit in argv[3:]:
                text = apply_edit(text, edit)
            parse(text)  # what is written must read back
            write_if_different(argv[2], text)
            return 0
        if len(argv) == 2 and argv[0] == 'url':
            print(query_url(read(argv[1])))
            return 0
        if len(argv) == 2 and argv[0] == 'shell':
            for name, value in shell_values(read(argv[1])).items():
                print('form_%s=%s' % (name, shlex.quote(value)))
            return 0
    except FormError as e:
        print('%s: %s' % (argv[1], e), file=sys.stderr)
        return 1
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
