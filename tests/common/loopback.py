"""The loopback pieces the query's case scripts share (tests/tls/tls_cases.py,
tests/proxy/proxy_cases.py), each run inside scripts/sandbox: scripted servers on 127.0.0.1, the
recording relay in front of the real proxy, tinyproxy's start-up, and the Windows connection
settings in Wine's registry."""
import os
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

# Debian's tinyproxy-bin is found wherever Debian puts it, whatever the caller's PATH.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'scripts',
                                'lib'))
from find_program import find_program  # noqa: E402

TMP = os.environ.get('TMPDIR', tempfile.gettempdir())
TINY = 8888  # where tinyproxy listens


def listener(port):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(('127.0.0.1', port))
    s.listen(16)
    return s


def serve(port, handle):
    """HANDLE(conn) for each connection to 127.0.0.1:PORT, each on a thread of its own."""
    s = listener(port)

    def loop():
        while True:
            conn, _ = s.accept()
            threading.Thread(target=handle, args=(conn,), daemon=True).start()
    threading.Thread(target=loop, daemon=True).start()
    return s


def read_head(conn):
    data = b''
    while b'\r\n\r\n' not in data:
        chunk = conn.recv(4096)
        if not chunk:
            break
        data += chunk
    return data


def wait_for(port, what):
    for _ in range(200):
        try:
            socket.create_connection(('127.0.0.1', port), 0.2).close()
            return
        except OSError:
            time.sleep(0.05)
    sys.exit('%s did not start' % what)


class Recorder:
    """What reached a server, one request head (as text) an item, in the order they came."""
    def __init__(self):
        self.items = []
        self.lock = threading.Lock()

    def add(self, data):
        with self.lock:
            self.items.append(data.decode('latin-1'))


def answering(record, status, headers, body):
    """A server that records each request's head and gives every one the same answer."""
    def handle(conn):
        with conn:
            record.add(read_head(conn))
            conn.sendall(b'HTTP/1.1 %s\r\n%sContent-Length: %d\r\nConnection: close\r\n\r\n'
                         % (status.encode(), headers.encode(), len(body)) + body)
    return handle


def relay(record, upstream, tunnel=False):
    """The recording relay: keeps the client's request head and hands everything on to the proxy
    on UPSTREAM. With TUNNEL (a CONNECT), the proxy's answer is handed back first, and the record
    is the head, '|', and the first bytes the client sends through a granted tunnel."""
    def pipe(a, b):
        try:
            while True:
                chunk = a.recv(65536)
                if not chunk:
                    break
                b.sendall(chunk)
        except OSError:
            pass
        finally:
            try:
                b.shutdown(socket.SHUT_WR)
            except OSError:
                pass

    def handle(conn):
        head = read_head(conn)
        if not tunnel:
            record.add(head)
        up = socket.create_connection(('127.0.0.1', upstream))
        up.sendall(head)
        if tunnel:
            answer = read_head(up)  # the proxy's answer to CONNECT
            conn.sendall(answer)
            after = b''
            if b' 200 ' in answer.split(b'\r\n')[0]:
                conn.settimeout(5)
                try:
                    after = conn.recv(3)
                except OSError:
                    pass
                up.sendall(after)
            record.add(head + b'|' + after)
        t = threading.Thread(target=pipe, args=(up, conn), daemon=True)
        t.start()
        pipe(conn, up)
        t.join(20)
        conn.close()
        up.close()
    return handle


def start_tinyproxy(extra):
    """The real proxy on TINY, with EXTRA lines of configuration (its 407, its refusals)."""
    conf = os.path.join(TMP, 'tinyproxy.conf')
    with open(conf, 'w') as f:
        f.write('Port %d\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\nLogLevel Info\n'
                'LogFile "%s"\nDisableViaHeader Yes\n%s' % (TINY, os.path.join(TMP, 'tiny.log'),
                                                             extra or ''))
        if os.getuid() == 0:
            f.write('User nobody\nGroup nogroup\n')
    proc = subprocess.Popen([find_program('tinyproxy'), '-d', '-c', conf], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    wait_for(TINY, 'tinyproxy')
    return proc


# ---- Wine: the registry, where Windows keeps the settings -------------------------------------

CONNECTIONS = 'Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections'
USER_SETTINGS, WINHTTP_SETTINGS = 0x46, 0x18  # the two layouts' version fields


def connection_settings(flags, proxy, bypass, script, magic):
    """The layout Windows (and Wine) keep the connection settings in, as hex: a version, a
    counter, the flags (1 direct, 2 manual proxy, 4 script, 8 automatic detection), then counted
    strings: proxy, bypass list, and for the user's settings the script URL."""
    user = magic == USER_SETTINGS
    b = struct.pack('<III', magic, 1 if user else 0, flags)
    for s in (proxy, bypass) + ((script,) if user else ()):
        e = s.encode()
        b += struct.pack('<I', len(e)) + e
    if user:
        b += b'\0' * 32
    return b.hex()


def reg_add(key, value, data, kind='REG_BINARY'):
    with open(os.path.join(TMP, 'reg.out'), 'w') as out:
        subprocess.run(['wine', 'reg', 'add', key, '/v', value, '/t', kind, '/d', data, '/f'],
                       stdout=out, stderr=out, check=True)
