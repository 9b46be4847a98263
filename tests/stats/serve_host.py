"""One of the update server's hosts (tests/server/hosts.py) for the report's end-to-end rows:
the script at the web root with its config beside it (the launcher asks /checknewupdates.php on
port 80), the page's access log line in its config. Runs until SIGTERM, then stops the host.

    serve_host.py HOST ROOT     (in the sandbox; ROOT an empty folder)
ROOT/www/checknewupdates.ini is the config (the caller rewrites it between queries), ROOT/ready
names the access log once the host listens.
"""
import os
import signal
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, '..', 'server'))
from hosts import HOSTS, SCRIPT, write  # noqa: E402
import shutil  # noqa: E402

name, root = sys.argv[1], sys.argv[2]
server_dir = os.path.join(here, '..', '..', 'server')
host = HOSTS[name](os.path.join(root, 'host'), os.path.abspath(server_dir))
shutil.copyfile(os.path.join(server_dir, SCRIPT), os.path.join(host.www, SCRIPT))
write(os.path.join(host.www, 'checknewupdates.ini'), 'latest_version = "1.0"\n', 0o666)
if name == 'php_s':
    # The launcher asks port 80, which php -S (run as an unprivileged user when the test is
    # root) may take only with the sandbox's own network namespace's setting lowered.
    host.port = 80
    if os.getuid() == 0:
        with open('/proc/sys/net/ipv4/ip_unprivileged_port_start', 'w') as f:
            f.write('80')
stopping = []
signal.signal(signal.SIGTERM, lambda *_: stopping.append(True))
host.start()
try:
    write(os.path.join(root, 'ready'), host.access_log() + '\n')
    while not stopping:
        time.sleep(0.1)
finally:
    host.stop()
