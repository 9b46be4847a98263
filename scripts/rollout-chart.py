#!/usr/bin/env python3
"""How a staged rollout reaches the users of launchers with the shipped settings: a seeded
simulation, drawn as docs/rollout-chart.svg.

    scripts/rollout-chart.py [OUT.svg]   # default: docs/rollout-chart.svg; prints the table

Each simulated user starts the product once a day. The launcher asks the server only when its
stamp is at least 7 days old (CNU_CheckMaxTimeIntervalInDays) and then with a chance of 1 in 5
per run (CNU_Probability); the stamp is renewed with each query, answered or not. The server
draws each query on its own: offered with the rollout's share at that moment (10 % at the start,
growing linearly to 100 % after 7 days, as in the guide's walkthrough), else NO. The chart shows,
for each day, the share of users offered the update at least once by then, beside the rollout's
share of queries, and beside an offer to everyone at once. Seeded: the same file every run.
"""
import os
import random
import sys

USERS = 20000
SEED = 33
INTERVAL_DAYS = 7
ONE_IN = 5
FIRST, FULL, DAYS = 0.10, 1.00, 7
SHOWN_DAYS = 35
WARM_UP_DAYS = 120


def share(t):
    """The rollout's share of queries at T days after its start."""
    if t < 0:
        return 0.0
    return FULL if t >= DAYS else FIRST + (FULL - FIRST) * t / DAYS


def simulate(share_at, rng):
    """For each day 0..SHOWN_DAYS-1, the share of users offered at least once by its end."""
    offered_by = [0] * SHOWN_DAYS
    for _ in range(USERS):
        hour = rng.random()          # the user's time of day, the same every day
        stamp = None                 # the day of the last query (the first run makes the stamp)
        first = None
        for day in range(-WARM_UP_DAYS, SHOWN_DAYS):
            if stamp is None:
                stamp = day
                continue
            if day - stamp < INTERVAL_DAYS or rng.randrange(ONE_IN):
                continue
            stamp = day
            if day >= 0 and first is None and rng.random() < share_at(day + hour):
                first = day
        if first is not None:
            for day in range(first, SHOWN_DAYS):
                offered_by[day] += 1
    return [n / USERS for n in offered_by]


def svg(rollout, at_once):
    width, height = 720, 400
    left, right, top, bottom = 64, 24, 40, 56
    plot_w, plot_h = width - left - right, height - top - bottom

    def x(day):
        return left + plot_w * day / (SHOWN_DAYS - 1)

    def y(fraction):
        return top + plot_h * (1 - fraction)

    def line(points, colour, dash=''):
        path = ' '.join('%s%.1f,%.1f' % ('M' if i == 0 else 'L', x(d), y(f))
                        for i, (d, f) in enumerate(points))
        extra = ' stroke-dasharray="%s"' % dash if dash else ''
        return ('<path d="%s" fill="none" stroke="%s" stroke-width="2.5"%s/>'
                % (path, colour, extra))

    out = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" '
           'viewBox="0 0 %d %d" font-family="sans-serif" font-size="13">'
           % (width, height, width, height),
           '<rect width="100%" height="100%" fill="white"/>',
           '<text x="%d" y="22" font-size="15" font-weight="bold">Users offered the update, by '
           'day of the rollout</text>' % left]
    for p in range(0, 101, 20):
        out.append('<line x1="%d" y1="%.1f" x2="%d" y2="%.1f" stroke="#ddd"/>'
                   % (left, y(p / 100), width - right, y(p / 100)))
        out.append('<text x="%d" y="%.1f" text-anchor="end">%d %%</text>'
                   % (left - 8, y(p / 100) + 4, p))
    for d in range(0, SHOWN_DAYS, 7):
        out.append('<line x1="%.1f" y1="%d" x2="%.1f" y2="%d" stroke="#ddd"/>'
                   % (x(d), top, x(d), top + plot_h))
        out.append('<text x="%.1f" y="%d" text-anchor="middle">%d</text>'
                   % (x(d), top + plot_h + 18, d))
    out.append('<text x="%.1f" y="%d" text-anchor="middle">days since the rollout started</text>'
               % (left + plot_w / 2, height - 12))
    out.append('<text transform="translate(16,%.1f) rotate(-90)" text-anchor="middle">share of '
               'users</text>' % (top + plot_h / 2))
    out.append('<rect x="%d" y="%d" width="%d" height="%d" fill="none" stroke="#444"/>'
               % (left, top, plot_w, plot_h))
    steps = [(d / 4, share(d / 4)) for d in range(0, (SHOWN_DAYS - 1) * 4 + 1)]
    out.append(line(steps, '#999', '6,4'))
    out.append(line(list(enumerate(at_once)), '#2a7', '2,3'))
    out.append(line(list(enumerate(rollout)), '#c33'))
    legend = [('#c33', '', 'offered at least once, with the rollout'),
              ('#2a7', '2,3', 'offered at least once, everyone at once'),
              ('#999', '6,4', "the rollout's share of queries")]
    for i, (colour, dash, text) in enumerate(legend):
        ly = top + plot_h - 70 + 20 * i
        extra = ' stroke-dasharray="%s"' % dash if dash else ''
        out.append('<line x1="%d" y1="%d" x2="%d" y2="%d" stroke="%s" stroke-width="2.5"%s/>'
                   % (left + plot_w - 300, ly, left + plot_w - 270, ly, colour, extra))
        out.append('<text x="%d" y="%d">%s</text>' % (left + plot_w - 262, ly + 4, text))
    out.append('</svg>')
    return '\n'.join(out) + '\n'


def main():
    repository = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(repository, 'docs',
                                                               'rollout-chart.svg')
    rollout = simulate(share, random.Random(SEED))
    at_once = simulate(lambda t: 1.0 if t >= 0 else 0.0, random.Random(SEED))
    with open(target, 'w') as f:
        f.write(svg(rollout, at_once))
    print('day  share at its start  offered by its end (rollout)  (everyone at once)')
    for day in (0, 1, 3, 7, 10, 14, 21, 28, 34):
        print('%3d  %17.0f %%  %27.0f %%  %17.0f %%'
              % (day, 100 * share(day), 100 * rollout[day], 100 * at_once[day]))


if __name__ == '__main__':
    main()
