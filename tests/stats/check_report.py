"""Checks an end-to-end row's report (tests/stats/stats_e2e.sh): two queries of the launchers'
VERSION on one of the given days, one offer and one NO (php -S: both not logged), LICENCE
(php -S: none), the second query's first language (or none), no unreadable line.

    check_report.py REPORT HOST VERSION LICENCE LANGUAGE DAY...
"""
import re
import sys

report, host, version, licence = sys.argv[1:5]
language, days = sys.argv[5].lower(), set(sys.argv[6:])
page = open(report, encoding='utf-8').read()


def table(name):
    m = re.search(r'<table id="%s-table">(.*?)</table>' % name, page, re.S)
    if not m:
        sys.exit('no %s table' % name)
    head = re.findall(r'<th>([^<]*)</th>', m.group(1).split('</thead>')[0])
    rows = {}
    for row in re.findall(r'<tr><th>([^<]*)</th>(.*?)</tr>', m.group(1).split('</thead>')[1]):
        cells = [int(c.replace('&#8201;', '')) for c in re.findall(r'<td[^>]*>([^<]*)</td>', row[1])]
        rows[row[0]] = dict(zip(head[1:], cells))
    return rows


def expect(what, got, want):
    if got != want:
        sys.exit('%s: %r, not %r\n%s' % (what, got, want, page))


answers = table('answers')
if len(answers) != 1 or not set(answers) <= days:
    sys.exit('the queries are not on one of the days %s: %r' % (sorted(days), answers))
day = next(iter(answers))
if host == 'php_s':
    expect('answers', answers[day], {'all': 2, 'offer': 0, 'NO': 0, 'other status': 0, 'not logged': 2})
    expect('licences', table('licences')[day], {'all': 2, '(none)': 2})
else:
    expect('answers', answers[day], {'all': 2, 'offer': 1, 'NO': 1, 'other status': 0, 'not logged': 0})
    expect('licences', table('licences')[day], {'all': 2, licence.lower(): 2})
expect('versions', table('versions')[day], {'all': 2, version: 2})
want = {'all': 2, '(none)': 2} if not language else {'all': 2, '(none)': 1, language: 1}
expect('languages', table('languages')[day], want)
unreadable = re.search(r'<td>lines that could not be read</td><td>([0-9]+)</td>', page)
expect('unreadable lines', unreadable and unreadable.group(1), '0')
print('report ok: %s' % report)
