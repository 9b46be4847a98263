#!/usr/bin/env python3
"""docs/rollout-chart.svg is what scripts/rollout-chart.py draws now (the simulation is seeded):
a change to the simulation or the chart that was not drawn again fails here."""
import os
import subprocess
import sys
import tempfile

REPOSITORY = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..')

with tempfile.TemporaryDirectory() as folder:
    drawn = os.path.join(folder, 'rollout-chart.svg')
    subprocess.run([sys.executable, os.path.join(REPOSITORY, 'scripts', 'rollout-chart.py'), drawn],
                   check=True, stdout=subprocess.DEVNULL)
    with open(drawn, 'rb') as f, open(os.path.join(REPOSITORY, 'docs', 'rollout-chart.svg'),
                                      'rb') as g:
        if f.read() != g.read():
            sys.exit('docs/rollout-chart.svg is out of date: run scripts/rollout-chart.py')
