"""The web servers makers run the reference update server on, each started by a test on a
throw-away folder: its own config, pid, socket and log files there, Debian's stock PHP settings
(the php.ini of that SAPI) and the host's stock handling of PHP.

    host = HOSTS[name](root)         # root: an empty folder the server's user can reach
    host.case('a', config_text)      # /a/checknewupdates.php with the config beside it
    host.variable_case('b', path)    # /b/checknewupdates.php, KORVAN_CNU_CONFIG=path set by the host
    host.static_case(folder)         # /checknewupdates.php on port 8081: pre-signed files
    host.start(); ...; host.stop()

Every server but php -S listens on 127.0.0.1:80, so the tests that use them run in the network
sandbox. As root, the server's workers and PHP run as an unprivileged user (65534).
"""
import os
import shutil
import signal
import socket
import subprocess
import time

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
    with open(path, 'w') as f:
        f.write(text)
    os.chmod(path, mode)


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
    # The host's own rule that keeps a config file beside the script from being served.
    deny_rule = None

    def __init__(self, root, server_dir):
        self.root = root
        self.server_dir = server_dir
        self.www = os.path.join(root, 'www')
        self.logs = os.path.join(root, 'logs')
        self.run = os.path.join(root, 'run')
        for d in (self.www, self.logs, self.run):
            os.makedirs(d)
            os.chmod(d, 0o755)
        if is_root():
            # lighttpd opens its error log after giving up root.
            for d in (self.run, self.logs):
                os.chown(d, UNPRIVILEGED, UNPRIVILEGED)
        self.variables = {}   # case folder -> config path set by the host
        self.static = None    # the folder of pre-signed answers, served on STATIC_PORT
        self.procs = []
        self.port = 80

    def case(self, name, config=None, config_mode=0o644, own=None):
        folder = os.path.join(self.www, name)
        os.makedirs(folder)
        os.chmod(folder, 0o755)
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

    def static_case(self, folder):
        self.static = folder
        return '/' + SCRIPT

    def port_of(self, target):
        if self.static and target.startswith('/' + SCRIPT):
            return STATIC_PORT
        return self.port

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

    def __init__(self, root, server_dir):
        super().__init__(root, server_dir)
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

    def port_of(self, target):
        return self.ports.get(target.split('/')[1], self.port)

    def prepend_case(self, name, config, prepend, buffering):
        return None  # php -S runs with output_buffering off for all; shown on the other hosts


class Apache(Host):
    """Apache with Debian's stock module settings (mod_deflate's text/plain compression among
    them), PHP through mod_php or php-fpm."""
    deny_rule = '<Files "checknewupdates.ini">\n    Require all denied\n</Files>\n'
    # The README's rule: Debian's mod_deflate compresses text/plain for a client that asks, and
    # (behind php-fpm at least) does so in spite of the script's Cache-Control: no-transform.
    no_gzip = '<Files "checknewupdates.php">\n    SetEnv no-gzip 1\n</Files>\n'
    serves_static = True
    modules = ['authz_core', 'authz_host', 'access_compat', 'alias', 'deflate', 'dir', 'env',
               'filter', 'mime', 'setenvif', 'rewrite', 'headers']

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
        modules = self.mpm_and_modules()
        lines += ['Include %s%s.load' % (mods, module) for module in modules]
        lines += ['Include %s%s.conf' % (mods, module) for module in modules
                  if os.path.exists(mods + module + '.conf')]
        lines += [self.php_config(),
                  'DocumentRoot "%s"' % self.www,
                  '<Directory "%s">\n    Require all granted\n</Directory>' % self.www,
                  self.deny_rule, self.no_gzip]
        for name, config in self.variables.items():
            lines.append('<Directory "%s/%s">\n<Files "checknewupdates.php">\n'
                         '    SetEnv KORVAN_CNU_CONFIG "%s"\n</Files>\n</Directory>'
                         % (self.www, name, config))
        if self.static:
            lines += ['Listen 127.0.0.1:%d' % STATIC_PORT,
                      static_snippet(self.server_dir, 'presigned-apache.conf', self.static,
                                     [('*:80', '127.0.0.1:%d' % STATIC_PORT)])]
        conf = os.path.join(self.root, 'apache2.conf')
        write(conf, '\n'.join(lines) + '\n')
        self.spawn(['apache2', '-f', conf, '-DFOREGROUND'], 'apache', port=80)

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

    # Since 2.4.59 Apache drops the Content-Length that a CGI-like backend (php-fpm through
    # mod_proxy_fcgi) sends and answers chunked, unless told to trust it: the README's rule.
    trust_length = ('<Files "checknewupdates.php">\n    SetEnv ap_trust_cgilike_cl 1\n'
                    '</Files>\n')

    def php_config(self):
        sock = self.fpm()
        with open('/etc/apache2/conf-available/php%s-fpm.conf' % PHP_VERSION) as f:
            return (f.read().replace('/run/php/php%s-fpm.sock' % PHP_VERSION, sock)
                    + self.trust_length)


class Nginx(Host):
    """nginx with Debian's stock http settings (gzip on) and its PHP location (the default site's
    commented example), php-fpm behind it."""
    name = 'nginx_fpm'
    serves_static = True
    deny_rule = 'location ~ /checknewupdates\\.ini$ { deny all; }'

    def start(self):
        sock = self.fpm()
        conf_dir = os.path.join(self.root, 'nginx')
        os.makedirs(conf_dir)
        for f in ('fastcgi.conf', 'snippets/fastcgi-php.conf'):
            os.makedirs(os.path.join(conf_dir, os.path.dirname(f)), exist_ok=True)
            shutil.copyfile('/etc/nginx/' + f, os.path.join(conf_dir, f))
        temp = ''.join('%s_temp_path %s/%s;\n' % (t, self.run, t)
                       for t in ('client_body', 'proxy', 'fastcgi', 'uwsgi', 'scgi'))
        variables = ''.join(
            'location = /%s/checknewupdates.php {\n    include snippets/fastcgi-php.conf;\n'
            '    fastcgi_param KORVAN_CNU_CONFIG %s;\n    fastcgi_pass unix:%s;\n}\n'
            % (name, config, sock) for name, config in self.variables.items())
        static = ''
        if self.static:
            static = static_snippet(self.server_dir, 'presigned-nginx.conf', self.static,
                                    [('listen 80;', 'listen 127.0.0.1:%d;' % STATIC_PORT)])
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
    access_log off;
    gzip on;
    %(temp)s
    %(static)s
    server {
        listen 127.0.0.1:80 default_server;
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
           deny=self.deny_rule, variables=variables, static=static))
        # -e: not even the log of the start-up goes to the machine's own /var/log/nginx.
        self.spawn(['nginx', '-p', conf_dir, '-e', os.path.join(self.logs, 'nginx-error.log'),
                    '-c', os.path.join(conf_dir, 'nginx.conf')],
                   'nginx', port=80)


class Lighttpd(Host):
    """lighttpd with Debian's stock settings and its fastcgi-php conf (lighty-enable-mod
    fastcgi-php): php-cgi started by lighttpd."""
    name = 'lighttpd_cgi'
    normalises_host = True
    rejects_url_controls = True
    deny_rule = '$HTTP["url"] =~ "/checknewupdates\\.ini$" { url.access-deny = ( "" ) }'

    def start(self):
        user = ('server.username = "nobody"\nserver.groupname = "nogroup"\n'
                if is_root() else '')
        variables = ''.join(
            '$HTTP["url"] =~ "^/%s/" { setenv.add-environment = ( "KORVAN_CNU_CONFIG" => "%s" ) }\n'
            % (name, config) for name, config in self.variables.items())
        conf = os.path.join(self.root, 'lighttpd.conf')
        write(conf, '''server.modules = ( "mod_indexfile", "mod_access", "mod_alias", "mod_redirect",
                   "mod_setenv", "mod_fastcgi" )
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
    "bin-path" => "/usr/bin/php-cgi",
    "socket" => "%(run)s/php.socket",
    "max-procs" => 1,
    "bin-environment" => ( "PHP_FCGI_CHILDREN" => "4", "PHP_FCGI_MAX_REQUESTS" => "10000" ),
    "bin-copy-environment" => ( "PATH", "SHELL", "USER" ),
    "broken-scriptfilename" => "enable"
)))
%(deny)s
%(variables)s
''' % dict(www=self.www, logs=self.logs, run=self.run, user=user, deny=self.deny_rule,
           variables=variables))
        self.spawn(['lighttpd', '-D', '-f', conf], 'lighttpd', port=80)


# Pre-signed answers as static files: the shipped snippets, with the test's folder, on a port of
# their own (their server answers every Host it names at /checknewupdates.php).
STATIC_FOLDER = '/var/lib/korvan-updates/presigned'
STATIC_PORT = 8081


def static_snippet(server_dir, name, folder, replacements):
    with open(os.path.join(server_dir, name)) as f:
        text = f.read()
    for old, new in [(STATIC_FOLDER, folder)] + replacements:
        if old not in text:
            raise RuntimeError('%s has no %r' % (name, old))
        text = text.replace(old, new)
    return text


HOSTS = {h.name: h for h in (PhpBuiltIn, ApacheModPhp, ApacheFpm, Nginx, Lighttpd)}
