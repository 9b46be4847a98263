"""One of the update server's hosts (tests/server/hosts.py) for the report's end-to-end rows:
the script at the web root with its config beside it (the launcher asks /checknewupdates.php on
port 80), the page's access log line in its config. Runs until SIGTERM, then stops the host.

    serve_host.py HOST ROOT VERSION [PKI QUERY_HOST]   (in the sandbox; caddy: PKI and host)
ROOT/checknewupdates.ini is the config (written by the caller first), ROOT/ready names the access
log once the host listens.
"""
import os
import shutil
import signal
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, '..', 'server'))
from hosts import (HOSTS, SCRIPT, STATIC_HTTPS_FOLDER, Host, static_snippet,  # noqa: E402
                   write)

name, root, version = sys.argv[1], sys.argv[2], sys.argv[3]
server_dir = os.path.abspath(os.path.join(here, '..', '..', 'server'))
config = os.path.join(root, 'checknewupdates.ini')
stopping = []
signal.signal(signal.SIGTERM, lambda *_: stopping.append(True))


class PresignedCaddy(Host):
    """Caddy with the shipped Caddyfile.presigned and the page's log block, over HTTPS with the
    RSA leaf of tests/e2e-https/https_site.py (Wine's crypt32 trusts that chain; Caddy's own
    internal CA signs with P-256, which it now and then refuses): the pre-signed answers, made by
    the script's presign from the config for VERSION; the caller removes ROOT/presigned/HOST/VERSION
    to have NO served.
    """
    name = 'caddy'

    def __init__(self, root, server_dir, pki, query_host):
        super().__init__(root, server_dir)
        self.pki, self.query_host = pki, query_host

    def start(self):
        folder = os.path.join(os.path.dirname(self.root), 'presigned')
        subprocess.run(['php', os.path.join(self.server_dir, SCRIPT), 'presign', '--https', folder,
                        version], check=True, env=dict(os.environ, KORVAN_CNU_CONFIG=config))
        data = os.path.join(self.run, 'caddy')
        options = ('{\n\tadmin off\n\tskip_install_trust\n\thttp_port 80\n\thttps_port 443\n'
                   '\tdefault_bind 127.0.0.1\n\tstorage file_system %s\n}\n' % data)
        site = 'public.korvan.updates.korvan.example {\n'
        tls = '\ttls %s/leaf.pem %s/leaf.key\n' % (self.pki, self.pki)
        log = self.access_snippet('caddy', 'format json', '/var/log/caddy/korvan-access.log')
        conf = os.path.join(self.root, 'Caddyfile')
        write(conf, options + static_snippet(self.server_dir, 'Caddyfile.presigned',
                                             [(STATIC_HTTPS_FOLDER, folder),
                                              (site, site.replace('public.korvan.updates.korvan.example',
                                                                  self.query_host) + tls + log)]))
        env = dict(os.environ, HOME=self.run, XDG_DATA_HOME=self.run, XDG_CONFIG_HOME=self.run)
        self.spawn(['caddy', 'run', '--config', conf, '--adapter', 'caddyfile'], 'caddy', env=env,
                   port=443)


if name == 'caddy':
    host = PresignedCaddy(os.path.join(root, 'host'), server_dir, sys.argv[4], sys.argv[5])
else:
    host = HOSTS[name](os.path.join(root, 'host'), server_dir)
    shutil.copyfile(os.path.join(server_dir, SCRIPT), os.path.join(host.www, SCRIPT))
    # The config beside the script; the caller rewrites it between queries.
    os.symlink(config, os.path.join(host.www, 'checknewupdates.ini'))
if name == 'php_s':
    host.port = 80  # the launcher's port (the sandbox lets any user take it)
host.start()
try:
    write(os.path.join(root, 'ready'), host.access_log() + '\n')
    while not stopping:
        time.sleep(0.1)
finally:
    host.stop()
