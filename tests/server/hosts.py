"""The web servers makers run the reference update server on, each started by a test on a
throw-away folder: its own config, pid, socket and log files there, Debian's stock PHP settings
(the php.ini of that SAPI) and the host's stock handling of PHP.

    host = HOSTS[name](root, server_dir, tls)  # root: an empty folder the server's user can reach
    host.case('a', config_text)      # /a/checknewupdates.php with the config beside it
    host.variable_case('b', path)    # /b/checknewupdates.php, KORVAN_CNU_CONFIG=path set by the host
    host.static_case(folder, https)  # /checknewupdates.php on port 8081 (8443 over TLS): pre-signed
    host.start(); ...; host.stop()
    host.access_log()                # the requests, in the page's log format for cnu-stats

Every server but php -S listens on 127.0.0.1:80 (and 443 over TLS, with TLS the certificate the
test made, see make_tls), so the tests that use them run in the network sandbox. As root, the
server's workers and PHP run as an unprivileged user (65534). The rules each host gets for the
script are the server page's own snippets (docs/reference-server.md, read by readme_snippets.py),
with the test's paths put in.
"""
import os
import shutil
import signal
import socket
import subprocess
import sys
import time

from readme_snippets import page, replaced, snippet, without_line

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'scripts',
                                'lib'))
from find_program import find_program  # noqa: E402

UNPRIVILEGED = 65534
PHP_VERSION = '8.2'
SCRIPT = 'checknewupdates.php'


def is_root():
    return os.getuid() == 0


def reachable(path):
    """Whether the unprivileged user can reach PATH (every folder above it searchable by all)."""
    path = os.path.abspath(path)
    while path != '/':
        if not os.stat(path).st_mode & 0o001:
            return False
        path = os.path.dirname(path)
    return True


def write(path, text, mode=0o644):
    """TEXT (str, written as UTF-8, or bytes as they are) into PATH with MODE."""
    with open(path, 'wb') as f:
        f.write(text if isinstance(text, bytes) else text.encode('utf-8'))
    os.chmod(path, mode)


def make_tls(folder, names):
    """A CA of the test's own and a leaf for NAMES signed by it: {'ca', 'cert', 'key'} paths."""
    os.makedirs(folder)
    os.chmod(folder, 0o755)
    paths = {k: os.path.join(folder, k + '.pem') for k in ('ca', 'ca-key', 'cert', 'key', 'csr')}
    ext = os.path.join(folder, 'leaf.ext')
    write(ext, 'subjectAltName = %s\nextendedKeyUsage = serverAuth\n'
               'basicConstraints = critical, CA:FALSE\n' % ', '.join('DNS:' + n for n in names))

    def openssl(*args):
        subprocess.run(['openssl'] + list(args), check=True, capture_output=True)
    ec = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256', '-nodes']
    openssl('req', '-x509', *ec, '-keyout', paths['ca-key'], '-out', paths['ca'], '-days', '2',
            '-subj', '/CN=Korvan server test CA',
            '-addext', 'basicConstraints=critical,CA:TRUE',
            '-addext', 'keyUsage=critical,keyCertSign,cRLSign')
    openssl('req', *ec, '-keyout', paths['key'], '-out', paths['csr'], '-subj', '/CN=' + names[0])
    openssl('x509', '-req', '-in', paths['csr'], '-CA', paths['ca'], '-CAkey', paths['ca-key'],
            '-CAcreateserial', '-out', paths['cert'], '-days', '2', '-extfile', ext)
    os.chmod(paths['key'], 0o644)  # a throw-away key, readable by the server's user
    return paths


# The README's certificate paths, replaced by the test's.
README_CERT = '/etc/ssl/korvan/updates.crt'
README_KEY = '/etc/ssl/korvan/updates.key'
README_CONFIG = '/etc/korvan-updates/checknewupdates.ini'
README_SOCKET = 'unix:/run/php/php8.2-fpm.sock'


def wait_for_port(port, proc, what):
    for _ in range(200):
        if proc is not None and proc.poll() is not None:
            raise RuntimeError('%s exited with %s' % (what, proc.returncode))
        try:
            socket.create_connection(('127.0.0.1', port), timeout=1).close()
            return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError('%s did not start' % what)


class Host:
    """What every host shares: the web root with one folder per case, and the logs."""
    name = None
    # Whether PHP sees the Host header lower-cased and without ":80" (lighttpd's host-normalize).
    normalises_host = False
    # Whether the host answers 400 itself to a request target with a control character in it
    # (lighttpd's url-ctrls-reject); a launcher reads that as "NO" too.
    rejects_url_controls = False
    # Whether the test serves pre-signed answers as static files here (the README's snippets).
    serves_static = False
    # The README's rule that keeps a config file beside the script from being served: the
    # language of its block and a text that picks it.
    deny_rule = None
    # Whether the host answers over TLS too (on 443 for the script, 8443 for pre-signed files).
    speaks_tls = False
    # Whether it runs the script at all (Caddy here serves pre-signed files only).
    serves_script = True
    # Whether it makes its own certificate (Caddy's internal CA; its root then in self.ca).
    own_ca = False

    def __init__(self, root, server_dir, tls=None):
        self.root = root
        self.server_dir = server_dir
        self.readme = page(os.path.dirname(server_dir))
        self.tls = tls if self.speaks_tls else None
        self.www = os.path.join(root, 'www')
        self.logs = os.path.join(root, 'logs')
        self.run = os.path.join(root, 'run')
        # Apart from the logs: the suites read those for error lines.
        self.access = os.path.join(root, 'access')
        for d in (self.www, self.logs, self.run, self.access):
            os.makedirs(d)
            os.chmod(d, 0o755)
        if is_root():
            # lighttpd opens its error log after giving up root.
            for d in (self.run, self.logs, self.access):
                os.chown(d, UNPRIVILEGED, UNPRIVILEGED)
        self.cases = []       # every case folder, in order
        self.variables = {}   # case folder -> config path set by the host
        self.static = None    # the folder of pre-signed answers, served on STATIC_PORT
        self.static_https = None  # the same signed for https://, served on STATIC_TLS_PORT
        self.procs = []
        self.port = 80

    def case(self, name, config=None, config_mode=0o644, own=None):
        folder = os.path.join(self.www, name)
        os.makedirs(folder)
        os.chmod(folder, 0o755)
        self.cases.append(name)
        shutil.copyfile(os.path.join(self.server_dir, SCRIPT), os.path.join(folder, SCRIPT))
        if config is not None:
            path = os.path.join(folder, 'checknewupdates.ini')
            write(path, config)
            if own:
                own(path)
            os.chmod(path, config_mode)
        return '/%s/%s' % (name, SCRIPT)

    def variable_case(self, name, config_path):
        self.variables[name] = config_path
        return self.case(name)

    def prepend_case(self, name, config, prepend, buffering):
        """A case whose PHP runs PREPEND first (auto_prepend_file), with output buffering as
        given; PHP's per-folder .user.ini, which the CGI and FastCGI SAPIs read."""
        target = self.case(name, config)
        write(os.path.join(self.www, name, '.user.ini'),
              'auto_prepend_file = "%s"\noutput_buffering = %s\n'
              % (prepend, '4096' if buffering else '0'))
        return target

    def rule_left_out_case(self, name, config, left_out):
        """A case served without the line of the README's rules that holds LEFT_OUT (to show
        what the rule is for); None where the host has no such line."""
        return None

    def static_case(self, folder, https_folder=None):
        self.static = folder
        self.static_https = https_folder if self.tls or self.own_ca else None
        return '/' + SCRIPT

    def port_of(self, target, tls=False):
        if self.static and target.startswith('/' + SCRIPT):
            return STATIC_TLS_PORT if tls else STATIC_PORT
        return 443 if tls else self.port

    def access_log(self):
        """The file of the page's access log line (php -S: its terminal, which spawn keeps)."""
        return os.path.join(self.access, 'access.log')

    def access_snippet(self, language, containing, path):
        return replaced(snippet(self.readme, language, containing), [(path, self.access_log())])

    def deny_snippet(self):
        return snippet(self.readme, *self.deny_rule)

    def log_files(self):
        return [os.path.join(self.logs, f) for f in sorted(os.listdir(self.logs))]

    def log_mark(self):
        return {f: os.path.getsize(f) for f in self.log_files()}

    def log_since(self, mark):
        text = ''
        for f in self.log_files():
            with open(f, 'rb') as fh:
                fh.seek(mark.get(f, 0))
                text += fh.read().decode('latin-1')
        return text

    def spawn(self, cmd, what, env=None, port=None):
        # Debian's servers are in /usr/sbin, which a normal user's PATH lacks.
        cmd = [find_program(cmd[0])] + cmd[1:]
        log = open(os.path.join(self.logs, what + '.out'), 'ab')
        with log:
            proc = subprocess.Popen(cmd, stdout=log, stderr=subprocess.STDOUT, cwd=self.root,
                                    env=env, start_new_session=True)
        self.procs.append(proc)
        if port:
            wait_for_port(port, proc, what)
        return proc

    def wait_for_socket(self, path, what):
        for _ in range(200):
            if os.path.exists(path):
                return
            time.sleep(0.05)
        raise RuntimeError('%s made no socket' % what)

    def stop(self):
        for proc in reversed(self.procs):
            if proc.poll() is None:
                try:
                    os.killpg(proc.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
                try:
                    proc.wait(10)
                except subprocess.TimeoutExpired:
                    os.killpg(proc.pid, signal.SIGKILL)
                    proc.wait()

    def fpm(self):
        """php-fpm with Debian's stock pool settings, on a socket of its own; returns it."""
        sock = os.path.join(self.run, 'php-fpm.sock')
        user = 'user = nobody\ngroup = nogroup\n' if is_root() else ''
        conf = os.path.join(self.root, 'php-fpm.conf')
        write(conf, '[global]\npid = %s/php-fpm.pid\nerror_log = %s/php-fpm.log\n'
                    'daemonize = no\n\n[www]\n%slisten = %s\nlisten.mode = 0666\n'
                    'pm = dynamic\npm.max_children = 5\npm.start_servers = 2\n'
                    'pm.min_spare_servers = 1\npm.max_spare_servers = 3\n'
                    % (self.run, self.logs, user, sock))
        self.spawn(['php-fpm' + PHP_VERSION, '-F', '-y', conf], 'php-fpm')
        self.wait_for_socket(sock, 'php-fpm')
        return sock


class PhpBuiltIn(Host):
    """php -S with display_errors on and no output buffering, as a careless host would run it; a
    config named through the environment gets a server of its own (the variable is the process's)."""
    name = 'php_s'

    def __init__(self, root, server_dir, tls=None):
        super().__init__(root, server_dir, tls)
        self.ports = {}
        self.port = self.free_port()

    @staticmethod
    def free_port():
        sock = socket.socket()
        sock.bind(('127.0.0.1', 0))
        port = sock.getsockname()[1]
        sock.close()
        return port

    def start(self):
        self._serve(self.port, None)
        for name, config in self.variables.items():
            self.ports[name] = self.free_port()
            self._serve(self.ports[name], config)

    def _serve(self, port, config):
        cmd = ['php', '-d', 'display_errors=1', '-d', 'display_startup_errors=1',
               '-d', 'error_reporting=-1', '-d', 'html_errors=1', '-d', 'output_buffering=0',
               '-S', '127.0.0.1:%d' % port, '-t', self.www]
        if is_root():
            cmd = ['setpriv', '--reuid=%d' % UNPRIVILEGED, '--regid=%d' % UNPRIVILEGED,
                   '--clear-groups', '--'] + cmd
        env = dict(os.environ)
        if config:
            env['KORVAN_CNU_CONFIG'] = config
        self.spawn(cmd, 'php-s-%d' % port, env=env, port=port)

    def port_of(self, target, tls=False):
        return self.ports.get(target.split('/')[1], self.port)

    def access_log(self):
        return os.path.join(self.logs, 'php-s-%d.out' % self.port)

    def prepend_case(self, name, config, prepend, buffering):
        return None  # php -S runs with output_buffering off for all; shown on the other hosts


class Apache(Host):
    """Apache with Debian's stock module settings (mod_deflate's text/plain compression among
    them), PHP through mod_php or php-fpm; the README's <Files> block for each case's folder."""
    deny_rule = ('apache', 'Require all denied')
    serves_static = True
    speaks_tls = True
    modules = ['authz_core', 'authz_host', 'access_compat', 'alias', 'deflate', 'dir', 'env',
               'filter', 'mime', 'setenvif', 'rewrite', 'headers']

    def __init__(self, root, server_dir, tls=None):
        super().__init__(root, server_dir, tls)
        self.left_out = {}

    def rule_left_out_case(self, name, config, left_out):
        self.left_out[name] = left_out
        return self.case(name, config)

    def script_rules(self):
        """The README's <Files> block in each case's folder: with the case's config path, or
        without that line for a config beside the script."""
        block = snippet(self.readme, 'apache', 'KORVAN_CNU_CONFIG')
        beside = without_line(block, 'KORVAN_CNU_CONFIG')
        rules = []
        for name in self.cases:
            if name in self.variables:
                text = replaced(block, [(README_CONFIG, self.variables[name])])
            elif name in self.left_out:
                text = without_line(beside, self.left_out[name])
            else:
                text = beside
            rules.append('<Directory "%s/%s">\n%s</Directory>' % (self.www, name, text))
        return rules

    def php_config(self):
        raise NotImplementedError

    def start(self):
        mods = '/etc/apache2/mods-available/'
        lines = ['ServerRoot "%s"' % self.root, 'PidFile %s/apache.pid' % self.run,
                 'DefaultRuntimeDir %s' % self.run, 'Mutex file:%s default' % self.run,
                 'Listen 127.0.0.1:80', 'ServerName localhost',
                 'ErrorLog %s/apache-error.log' % self.logs, 'LogLevel warn']
        if is_root():
            lines += ['User nobody', 'Group nogroup']
        # As Debian's apache2.conf does: every module loaded, then their settings read (deflate's
        # AddOutputFilterByType needs mod_filter loaded).
        modules = self.mpm_and_modules() + (['socache_shmcb', 'ssl'] if self.tls else [])
        lines += ['Include %s%s.load' % (mods, module) for module in modules]
        lines += ['Include %s%s.conf' % (mods, module) for module in modules
                  if os.path.exists(mods + module + '.conf')]
        lines += [self.php_config(),
                  'DocumentRoot "%s"' % self.www,
                  '<Directory "%s">\n    Require all granted\n</Directory>' % self.www,
                  self.deny_snippet(),
                  self.access_snippet('apache', 'LogFormat', '${APACHE_LOG_DIR}/korvan-access.log')
                  ] + self.script_rules()
        if self.tls:
            certs = [(README_CERT, self.tls['cert']), (README_KEY, self.tls['key'])]
            lines += ['Listen 127.0.0.1:443',
                      replaced(snippet(self.readme, 'apache', 'SSLEngine'),
                               [('*:443', '127.0.0.1:443'), ('/var/www/korvan', self.www)]
                               + certs)]
        # The rollout's draw map, where the server's user can read it.
        draw = [(APACHE_DRAW_MAP, os.path.join(self.run, 'korvan-draw.txt'))]
        shutil.copyfile(os.path.join(self.server_dir, 'presigned-apache-draw.txt'), draw[0][1])
        if self.static:
            lines += ['Listen 127.0.0.1:%d' % STATIC_PORT,
                      static_snippet(self.server_dir, 'presigned-apache.conf',
                                     [(STATIC_FOLDER, self.static),
                                      ('*:80', '127.0.0.1:%d' % STATIC_PORT)] + draw)]
        if self.static_https:
            lines += ['Listen 127.0.0.1:%d' % STATIC_TLS_PORT,
                      static_snippet(self.server_dir, 'presigned-apache-https.conf',
                                     [(STATIC_HTTPS_FOLDER, self.static_https),
                                      ('*:443', '127.0.0.1:%d' % STATIC_TLS_PORT)] + certs
                                     + draw)]
        conf = os.path.join(self.root, 'apache2.conf')
        write(conf, '\n'.join(lines) + '\n')
        # Debian's ssl.conf keeps its session cache in APACHE_RUN_DIR (set by apache2ctl).
        self.spawn(['apache2', '-f', conf, '-DFOREGROUND'], 'apache', port=80,
                   env=dict(os.environ, APACHE_RUN_DIR=self.run))

    def mpm_and_modules(self):
        raise NotImplementedError


class ApacheModPhp(Apache):
    name = 'apache_mod_php'
    prepends = None

    def prepend_case(self, name, config, prepend, buffering):
        # mod_php reads no .user.ini: the same settings as php_value in the server's config.
        self.prepends = (self.prepends or '') + (
            '<Directory "%s/%s">\n    php_value auto_prepend_file "%s"\n'
            '    php_value output_buffering %s\n</Directory>\n'
            % (self.www, name, prepend, '4096' if buffering else '0'))
        return self.case(name, config)

    def mpm_and_modules(self):
        return ['mpm_prefork'] + self.modules + ['php' + PHP_VERSION]

    def php_config(self):
        return self.prepends or ''


class ApacheFpm(Apache):
    """Debian's php8.2-fpm conf for Apache (a2enconf php8.2-fpm), with this test's socket."""
    name = 'apache_fpm'

    def mpm_and_modules(self):
        return ['mpm_event'] + self.modules + ['proxy', 'proxy_fcgi']

    def php_config(self):
        sock = self.fpm()
        with open('/etc/apache2/conf-available/php%s-fpm.conf' % PHP_VERSION) as f:
            return f.read().replace('/run/php/php%s-fpm.sock' % PHP_VERSION, sock)


class Nginx(Host):
    """nginx with Debian's stock http settings (gzip on) and its PHP location (the default site's
    commented example), php-fpm behind it."""
    name = 'nginx_fpm'
    serves_static = True
    speaks_tls = True
    deny_rule = ('nginx', 'checknewupdates\\.ini')

    def start(self):
        sock = self.fpm()
        conf_dir = os.path.join(self.root, 'nginx')
        os.makedirs(conf_dir)
        for f in ('fastcgi.conf', 'snippets/fastcgi-php.conf'):
            os.makedirs(os.path.join(conf_dir, os.path.dirname(f)), exist_ok=True)
            shutil.copyfile('/etc/nginx/' + f, os.path.join(conf_dir, f))
        temp = ''.join('%s_temp_path %s/%s;\n' % (t, self.run, t)
                       for t in ('client_body', 'proxy', 'fastcgi', 'uwsgi', 'scgi'))
        location = snippet(self.readme, 'nginx', 'KORVAN_CNU_CONFIG')
        variables = ''.join(
            replaced(location, [('location = /' + SCRIPT, 'location = /%s/%s' % (name, SCRIPT)),
                                (README_CONFIG, config), (README_SOCKET, 'unix:' + sock)])
            for name, config in self.variables.items())
        tls = static = ''
        certs = []
        if self.tls:
            certs = [(README_CERT, self.tls['cert']), (README_KEY, self.tls['key'])]
            tls = replaced(snippet(self.readme, 'nginx', 'ssl_certificate'),
                           [('listen 443 ssl;', 'listen 127.0.0.1:443 ssl;')] + certs)
        if self.static:
            static = static_snippet(self.server_dir, 'presigned-nginx.conf',
                                    [(STATIC_FOLDER, self.static),
                                     ('listen 80;', 'listen 127.0.0.1:%d;' % STATIC_PORT)])
        if self.static_https:
            static += static_snippet(self.server_dir, 'presigned-nginx-https.conf',
                                     [(STATIC_HTTPS_FOLDER, self.static_https),
                                      ('listen 443 ssl;',
                                       'listen 127.0.0.1:%d ssl;' % STATIC_TLS_PORT)] + certs)
        user = 'user nobody nogroup;\n' if is_root() else ''
        write(os.path.join(conf_dir, 'nginx.conf'), '''%(user)sworker_processes auto;
pid %(run)s/nginx.pid;
error_log %(logs)s/nginx-error.log;
daemon off;
events { worker_connections 768; }
http {
    sendfile on;
    tcp_nopush on;
    types_hash_max_size 2048;
    include /etc/nginx/mime.types;
    default_type application/octet-stream;
    %(access)s
    gzip on;
    %(temp)s
    %(static)s
    server {
        listen 127.0.0.1:80 default_server;
        %(tls)s
        root %(www)s;
        # Debian's default site: "Add index.php to the list if you are using PHP".
        index index.php index.html;
        server_name _;
        %(deny)s
        %(variables)s
        location ~ \\.php$ {
            include snippets/fastcgi-php.conf;
            fastcgi_pass unix:%(sock)s;
        }
    }
}
''' % dict(user=user, run=self.run, logs=self.logs, temp=temp, www=self.www, sock=sock,
           deny=self.deny_snippet(), variables=variables, static=static, tls=tls,
           access=self.access_snippet('nginx', 'log_format', '/var/log/nginx/korvan-access.log')))
        # -e: not even the log of the start-up goes to the machine's own /var/log/nginx.
        self.spawn(['nginx', '-p', conf_dir, '-e', os.path.join(self.logs, 'nginx-error.log'),
                    '-c', os.path.join(conf_dir, 'nginx.conf')],
                   'nginx', port=80)


class Lighttpd(Host):
    """lighttpd with Debian's stock settings and its fastcgi-php conf (lighty-enable-mod
    fastcgi-php): php-cgi started by lighttpd."""
    name = 'lighttpd_cgi'
    speaks_tls = True
    normalises_host = True
    rejects_url_controls = True
    deny_rule = ('lighttpd', 'url.access-deny')

    def start(self):
        user = ('server.username = "nobody"\nserver.groupname = "nogroup"\n'
                if is_root() else '')
        rule = snippet(self.readme, 'lighttpd', 'KORVAN_CNU_CONFIG')
        variables = ''.join(
            replaced(rule, [('"^/checknewupdates\\.php"',
                             '"^/%s/checknewupdates\\.php"' % name), (README_CONFIG, config)])
            for name, config in self.variables.items())
        tls = ''
        if self.tls:
            tls = 'server.modules += ( "mod_openssl" )\n' + replaced(
                snippet(self.readme, 'lighttpd', 'ssl.engine'),
                [('":443"', '"127.0.0.1:443"'), (README_CERT, self.tls['cert']),
                 (README_KEY, self.tls['key'])])
        conf = os.path.join(self.root, 'lighttpd.conf')
        write(conf, '''server.modules = ( "mod_indexfile", "mod_access", "mod_alias", "mod_redirect",
                   "mod_setenv", "mod_fastcgi", "mod_accesslog" )
server.document-root = "%(www)s"
server.errorlog = "%(logs)s/lighttpd-error.log"
server.pid-file = "%(run)s/lighttpd.pid"
%(user)sserver.bind = "127.0.0.1"
server.port = 80
server.http-parseopts = (
  "header-strict" => "enable", "host-strict" => "enable", "host-normalize" => "enable",
  "url-normalize-unreserved" => "enable", "url-normalize-required" => "enable",
  "url-ctrls-reject" => "enable", "url-path-2f-decode" => "enable",
  "url-path-dotseg-remove" => "enable",
)
index-file.names = ( "index.php", "index.html" )
url.access-deny = ( "~", ".inc" )
static-file.exclude-extensions = ( ".php", ".pl", ".fcgi" )
include_shell "/usr/share/lighttpd/create-mime.conf.pl"
server.modules += ( "mod_dirlisting", "mod_staticfile" )
fastcgi.server += ( ".php" => ((
    "bin-path" => "%(php_cgi)s",
    "socket" => "%(run)s/php.socket",
    "max-procs" => 1,
    "bin-environment" => ( "PHP_FCGI_CHILDREN" => "4", "PHP_FCGI_MAX_REQUESTS" => "10000" ),
    "bin-copy-environment" => ( "PATH", "SHELL", "USER" ),
    "broken-scriptfilename" => "enable"
)))
%(deny)s
%(variables)s
%(tls)s
%(access)s
''' % dict(www=self.www, logs=self.logs, run=self.run, user=user, deny=self.deny_snippet(),
           variables=variables, tls=tls, php_cgi=find_program('php-cgi'),
           access=self.access_snippet('lighttpd', 'accesslog.format',
                                      '/var/log/lighttpd/korvan-access.log')))
        self.spawn(['lighttpd', '-D', '-f', conf], 'lighttpd', port=80)


# Pre-signed answers as static files: the shipped snippets, with the test's folder, on a port of
# their own (their server answers every Host it names at /checknewupdates.php).
STATIC_FOLDER = '/var/lib/korvan-updates/presigned'
STATIC_HTTPS_FOLDER = '/var/lib/korvan-updates/presigned-https'
STATIC_PORT = 8081
# Where the shipped Apache rules expect the rollout's draw map (presigned-apache-draw.txt).
APACHE_DRAW_MAP = '/etc/apache2/korvan-draw.txt'
STATIC_TLS_PORT = 8443
# Where Caddy serves the script (its pre-signed files take 443).
SCRIPT_TLS_PORT = 9443


def static_snippet(server_dir, name, replacements):
    with open(os.path.join(server_dir, name)) as f:
        return replaced(f.read(), replacements)


class Caddy(Host):
    """Caddy from Debian with the shipped Caddyfile.presigned: the pre-signed answers for https
    launchers on 127.0.0.1:443, its certificate from Caddy's own internal CA (local_certs, the
    root never installed anywhere), plain HTTP on port 80 redirected to HTTPS as by default. Its
    state (the CA, the certificates) lives under the test's folder."""
    name = 'caddy'
    serves_script = False
    speaks_tls = True
    own_ca = True

    def port_of(self, target, tls=False):
        if self.variables and target.startswith('/' + next(iter(self.variables)) + '/'):
            return SCRIPT_TLS_PORT
        return 443 if tls else 80

    def start(self):
        data = os.path.join(self.run, 'caddy')
        options = ('{\n\tadmin off\n\tlocal_certs\n\tskip_install_trust\n\thttp_port 80\n'
                   '\thttps_port 443\n\tdefault_bind 127.0.0.1\n\tstorage file_system %s\n}\n'
                   % data)
        script = ''
        for name, config in self.variables.items():
            # The README's site for the script, on a port of its own beside the pre-signed files
            # (one case: the site's root is the web root).
            script = replaced(snippet(self.readme, 'caddy', 'php_fastcgi'), [
                ('public.korvan.updates.korvan.example {',
                 'public.korvan.updates.korvan.example:%d {' % SCRIPT_TLS_PORT),
                ('/var/www/korvan', self.www), (README_CONFIG, config),
                ('unix//run/php/php%s-fpm.sock' % PHP_VERSION, 'unix/' + self.fpm())])
        conf = os.path.join(self.root, 'Caddyfile')
        # The page's access log block, inside the pre-signed answers' site.
        site = 'public.korvan.updates.korvan.example {\n'
        log = self.access_snippet('caddy', 'format json', '/var/log/caddy/korvan-access.log')
        write(conf, options + static_snippet(self.server_dir, 'Caddyfile.presigned',
                                             [(STATIC_HTTPS_FOLDER, self.static_https),
                                              (site, site + log)])
              + script)
        cmd = ['caddy', 'run', '--config', conf, '--adapter', 'caddyfile']
        if is_root():
            cmd = ['setpriv', '--reuid=%d' % UNPRIVILEGED, '--regid=%d' % UNPRIVILEGED,
                   '--clear-groups', '--'] + cmd
        env = dict(os.environ, HOME=self.run, XDG_DATA_HOME=self.run, XDG_CONFIG_HOME=self.run)
        self.spawn(cmd, 'caddy', env=env, port=443)
        self.ca = os.path.join(data, 'pki', 'authorities', 'local', 'root.crt')
        self.wait_for_socket(self.ca, 'caddy (its root certificate)')


HOSTS = {h.name: h for h in (PhpBuiltIn, ApacheModPhp, ApacheFpm, Nginx, Lighttpd, Caddy)}
