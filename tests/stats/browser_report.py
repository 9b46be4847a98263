"""cnu-stats' report in a real browser: a log of ten days in which version 1.1 takes over from
1.0 (and 1.2 starts), the report made from it, rendered by headless Chromium (Debian's) to a
screenshot and to its DOM. Checked: each version's series is drawn in its colour inside the plot,
left of the legend (the legend's swatch alone is not enough), and the axes carry their titles and
ticks as SVG text.

    browser_report.py CNU_STATS OUT_FOLDER     (run in scripts/sandbox: nothing to reach)
"""
import datetime
import html.parser
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from png import read_png  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'scripts',
                                'lib'))
from find_program import find_program  # noqa: E402

# The report's first three series colours (tools/cnu-stats/ShareChart.cpp), in version order.
COLOURS = {'1.0': (0x1f, 0x77, 0xb4), '1.1': (0xd6, 0x27, 0x28), '1.2': (0x2c, 0xa0, 0x2c)}


def fail(why):
    print('FAIL: ' + why, file=sys.stderr)
    sys.exit(1)


def make_log(path):
    start = datetime.datetime(2026, 12, 1, tzinfo=datetime.timezone.utc)
    lines = []
    for day in range(10):
        t = start + datetime.timedelta(days=day, hours=9)
        stamp = t.strftime('%d/%b/%Y:%H:%M:%S +0000')
        for version, n in (('1.0', 100 - 10 * day), ('1.1', 10 * day), ('1.2', day // 3)):
            for i in range(n):
                size = 61 if version == '1.0' and i % 4 == 0 else 2
                lines.append('[%s] "public.korvan.updates.korvan.example" "GET '
                             '/checknewupdates.php?version=%s HTTP/1.1" 200 %d\n'
                             % (stamp, version, size))
    with open(path, 'w') as f:
        f.writelines(lines)


class SvgTexts(html.parser.HTMLParser):
    """The text of every <text> inside the chart's <svg>, with its class."""
    def __init__(self):
        super().__init__()
        self.in_svg = False
        self.current = None
        self.texts = []

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == 'svg' and attrs.get('id') == 'share-chart':
            self.in_svg = True
        elif tag == 'text' and self.in_svg:
            self.current = [attrs.get('class', ''), '']

    def handle_endtag(self, tag):
        if tag == 'text' and self.current is not None:
            self.texts.append(tuple(self.current))
            self.current = None
        elif tag == 'svg':
            self.in_svg = False

    def handle_data(self, data):
        if self.current is not None:
            self.current[1] += data


def chromium(out, *args):
    profile = os.path.join(out, 'profile')
    shutil.rmtree(profile, ignore_errors=True)
    cmd = [find_program('chromium'), '--headless', '--no-sandbox', '--disable-gpu',
           '--no-first-run', '--disable-extensions', '--hide-scrollbars',
           '--user-data-dir=' + profile] + list(args)
    run = subprocess.run(cmd, capture_output=True, timeout=120)
    if run.returncode != 0:
        fail('chromium exited with %d: %s' % (run.returncode, run.stderr.decode()[-2000:]))
    return run.stdout.decode('utf-8')


def main():
    cnu_stats, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    log, report = os.path.join(out, 'access.log'), os.path.join(out, 'report.html')
    shot = os.path.join(out, 'report.png')
    make_log(log)
    subprocess.run([cnu_stats, '-o', report, log], check=True)
    url = 'file://' + report

    dom = chromium(out, '--dump-dom', url)
    parser = SvgTexts()
    parser.feed(dom)
    texts = parser.texts
    if not texts:
        fail('no text in the rendered page\'s chart (no chart?)')
    for cls, text in (('axis-title x', 'Day (UTC)'), ('axis-title y', "Share of the day's queries"),
                      ('tick y', '0 %'), ('tick y', '100 %'), ('tick x', '2026-12-01'),
                      ('tick x', '2026-12-10'), ('legend', 'version 1.0'), ('legend', 'version 1.1'),
                      ('legend', 'version 1.2')):
        if (cls, text) not in texts:
            fail('the chart has no %s %r; its texts: %r' % (cls, text, texts))

    if os.path.exists(shot):
        os.remove(shot)
    chromium(out, '--screenshot=' + shot, '--window-size=1100,800', url)
    rows = read_png(shot)
    for version, colour in COLOURS.items():
        where = [(x, y) for y, row in enumerate(rows) for x, p in enumerate(row) if p == colour]
        if not where:
            fail('no pixel of version %s\'s colour %r in the screenshot' % (version, colour))
        # The legend's swatch: the rightmost run of the colour; the plot ends 20 px left of it.
        # A line over ten days is some 1,200 pixels of its colour, its ten dots alone some 300.
        legend_x = max(x for x, _ in where) - 13
        plotted = [(x, y) for x, y in where if x < legend_x - 20]
        if len(plotted) < 800:
            fail('version %s: %d pixels of its colour in the plot, fewer than 800 (no line?)'
                 % (version, len(plotted)))
        print('version %s: %d pixels in the plot, x %d..%d, y %d..%d' % (
            version, len(plotted), min(x for x, _ in plotted), max(x for x, _ in plotted),
            min(y for _, y in plotted), max(y for _, y in plotted)))
    # 1.0 falls from 100 % to 10 %, 1.1 rises from 0 to 90 %: their lines cross, so 1.0's pixels
    # start high on the left (small y) and 1.1's start low.
    def left_y(colour):
        pts = [(x, y) for y, row in enumerate(rows) for x, p in enumerate(row) if p == colour]
        x0 = min(x for x, _ in pts)
        return min(y for x, y in pts if x <= x0 + 3)
    if not left_y(COLOURS['1.0']) < left_y(COLOURS['1.1']):
        fail('version 1.0 does not start above 1.1 on the left of the chart')
    print('ok: %s' % shot)


if __name__ == '__main__':
    main()
