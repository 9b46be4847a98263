#!/usr/bin/env python3
"""The query through real proxies, one named row of ROWS per run, inside scripts/sandbox:

    proxy_cases.py ROW DRIVER     (DRIVER: proxy-query, or proxy-query.exe for the Wine rows)
    proxy_cases.py --list wine|native
    proxy_cases.py --measure DRIVER N   (a figure, not a test: the query's time directly and
                                         through the proxy, N of each in turns, medians)

Each row names the settings (the user's Internet settings and the machine's WinHTTP setting in
the registry, where Windows keeps them, for the Wine rows; http_proxy/no_proxy for the native
ones), what the proxies do, the request that must reach the proxy byte for byte, the answer (the
origin's text, or NO) and the time bound. The request is checked where it arrives: every proxy
entry points at a recording relay that keeps the client's bytes and hands them on to the real
proxy (tinyproxy), which does the relaying, the 407 and the refusals itself."""
import os
import socket
import struct
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), 'common'))
from loopback import (  # noqa: E402  (the shared pieces, found through the path above)
    CONNECTIONS, TINY, TMP, USER_SETTINGS, WINHTTP_SETTINGS, Recorder, answering,
    connection_settings, read_head, reg_add, relay, serve, start_tinyproxy)

ORIGIN, RELAY, SILENT, TRICKLE, PAC, PAC_SILENT, REFUSED = (
    8080, 3130, 3131, 3132, 8081, 8082, 3133)
URL = 'http://updates.korvan.test:%d/checknewupdates.php?version=1.0' % ORIGIN
LOCAL_URL = 'http://updates:%d/checknewupdates.php?version=1.0' % ORIGIN
ANSWER = 'OK~http://updates.korvan.test/new~New version~MB_YESNO'
# All that launcher.exe imports (win32 and win64 alike); everything else is loaded at run time.
LAUNCHER_IMPORTS = ['gdi32.dll', 'kernel32.dll', 'msvcrt.dll', 'user32.dll']
HEADERS = ('Accept: text/html, */*\r\nAccept-Encoding: identity\r\n'
           'User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n\r\n')


def to_proxy(url=URL):
    host = url.split('/')[2]
    return 'GET %s HTTP/1.1\r\nHost: %s\r\n%s' % (url, host, HEADERS)


def to_origin(url=URL):
    host = url.split('/')[2]
    path = '/' + url.split('/', 3)[3]
    return 'GET %s HTTP/1.1\r\nHost: %s\r\n%s' % (path, host, HEADERS)


def pac(body):
    return 'function FindProxyForURL(url, host) { %s }\n' % body


# The rows. settings: 'user' = (flags, proxy, bypass, pac url) of DefaultConnectionSettings
# (flags: 1 direct, 2 manual proxy, 4 script, 8 automatic detection), 'machine' = the WinHTTP
# proxy, 'env' = the native variables. tiny: the real proxy's configuration. at_proxy: what the
# relay must have received (None: nothing); at_origin: what the origin must have received
# directly (None: nothing, '*': anything, through the proxy). ms: (at least, at most).
WINE_ROWS = {
    'manual_proxy': dict(user=(3, '127.0.0.1:%d' % RELAY, '', ''), at_proxy=to_proxy(),
                         at_origin='*', answer=ANSWER, ms=(0, 5000), winhttp=True),
    # A manual proxy without a port, named like a keyword of a script's answer: the host proxy
    # (the hosts file's) on port 80, where the recording relay listens for this row.
    'manual_without_port': dict(user=(3, 'proxy', '', ''), relay_port=80, at_proxy=to_proxy(),
                                at_origin='*', answer=ANSWER, ms=(0, 5000)),
    'manual_per_scheme': dict(user=(3, 'https=127.0.0.1:%d;http=127.0.0.1:%d' % (REFUSED, RELAY),
                                    '', ''),
                              at_proxy=to_proxy(), at_origin='*', answer=ANSWER, ms=(0, 5000)),
    'bypassed_host': dict(user=(3, '127.0.0.1:%d' % RELAY, '<local>;*.korvan.test', ''),
                          at_proxy=None, at_origin=to_origin(), answer=ANSWER, ms=(0, 5000)),
    # A bypass entry with a port exempts the host on that port (the origin's).
    'bypassed_on_port': dict(user=(3, '127.0.0.1:%d' % RELAY, '*.korvan.test:%d' % ORIGIN, ''),
                             at_proxy=None, at_origin=to_origin(), answer=ANSWER, ms=(0, 5000)),
    # A manual list with proxies for other schemes only leaves plain http direct.
    'manual_other_schemes_only': dict(
        user=(3, 'https=127.0.0.1:%d;socks=127.0.0.1:%d' % (REFUSED, REFUSED), '', ''),
        at_proxy=None, at_origin=to_origin(), answer=ANSWER, ms=(0, 5000)),
    'bypassed_local_name': dict(user=(3, '127.0.0.1:%d' % RELAY, '<local>', ''), url=LOCAL_URL,
                                at_proxy=None, at_origin=to_origin(LOCAL_URL), answer=ANSWER,
                                ms=(0, 5000)),
    'pac_chooses_proxy': dict(
        user=(5, '', '', 'http://127.0.0.1:%d/choose.pac' % PAC),
        scripts={'choose.pac': pac('if (dnsDomainIs(host, ".korvan.test")) return "PROXY '
                                   '127.0.0.1:%d"; return "DIRECT";' % RELAY)},
        at_proxy=to_proxy(), at_origin='*', answer=ANSWER, ms=(0, 5000)),
    # Wine's WinHTTP (whose WinHttpGetProxyForUrlEx is a stand-in, so the older call answers)
    # hands over the first entry of the script's list only: the dead proxy, and
    # no DIRECT after it. The row holds what the system said; the client tries just that.
    'pac_dead_then_direct': dict(
        user=(5, '', '', 'http://127.0.0.1:%d/dead.pac' % PAC),
        scripts={'dead.pac': pac('return "PROXY 127.0.0.1:%d; DIRECT";' % REFUSED)},
        at_proxy=None, at_origin=None, answer='NO', ms=(0, 5000)),
    'pac_throws': dict(user=(5, '', '', 'http://127.0.0.1:%d/throws.pac' % PAC),
                       scripts={'throws.pac': pac('throw "no proxy for you";')},
                       at_proxy=None, at_origin=to_origin(), answer=ANSWER, ms=(0, 5000)),
    'pac_does_not_parse': dict(user=(5, '', '', 'http://127.0.0.1:%d/garbage.pac' % PAC),
                               scripts={'garbage.pac': 'function FindProxyForURL(url, host) {{{ ]'},
                               at_proxy=None, at_origin=to_origin(), answer=ANSWER, ms=(0, 5000)),
    'pac_url_silent': dict(user=(5, '', '', 'http://127.0.0.1:%d/silent.pac' % PAC_SILENT),
                           at_proxy=None, at_origin=to_origin(), answer=ANSWER,
                           ms=(2400, 5000)),
    'pac_url_silent_then_manual': dict(
        user=(7, '127.0.0.1:%d' % RELAY, '', 'http://127.0.0.1:%d/silent.pac' % PAC_SILENT),
        at_proxy=to_proxy(), at_origin='*', answer=ANSWER, ms=(2400, 7500)),
    'wpad_absent': dict(user=(9, '', '', ''), at_proxy=None, at_origin=to_origin(),
                        answer=ANSWER, ms=(0, 5000), report=True),
    # Automatic detection finds wpad.<domain> through the network's name server (Wine's WinHTTP
    # asks DNS, not the hosts file) and its script names the proxy.
    'wpad_present': dict(user=(9, '', '', ''), domain='corp.korvan.test', wpad_dns=True,
                         scripts={'wpad.dat': pac('return "PROXY 127.0.0.1:%d; DIRECT";' % RELAY)},
                         at_proxy=to_proxy(), at_origin='*', answer=ANSWER, ms=(0, 5000)),
    # A network whose name server never answers: the search for wpad.<domain> hangs, the bound
    # of discovery ends it, and the query goes on directly.
    'wpad_lookup_hangs': dict(user=(9, '', '', ''), domain='corp.korvan.test', silent_dns=True,
                              at_proxy=None, at_origin=to_origin(), answer=ANSWER,
                              ms=(2400, 5000), report=True),
    # Detection on (the Windows default) beside a configured script, on a network whose name
    # server never answers: the search for wpad.<domain> spends its own bound, and the script,
    # which has a bound of its own, still names the proxy.
    'pac_after_wpad_lookup_hangs': dict(
        user=(13, '', '', 'http://127.0.0.1:%d/choose.pac' % PAC), domain='corp.korvan.test',
        silent_dns=True,
        scripts={'choose.pac': pac('if (dnsDomainIs(host, ".korvan.test")) return "PROXY '
                                   '127.0.0.1:%d"; return "DIRECT";' % RELAY)},
        at_proxy=to_proxy(), at_origin='*', answer=ANSWER, ms=(2400, 5000), report=True),
    'machine_winhttp': dict(user=(1, '', '', ''), machine='127.0.0.1:%d' % RELAY,
                            at_proxy=to_proxy(), at_origin='*', answer=ANSWER, ms=(0, 5000)),
    # The machine's setting naming a proxy for https only (wine.tls.through_machine_https_proxy
    # has the https:// query tunnel through it): plain http goes directly.
    'machine_winhttp_https_only': dict(user=(1, '', '', ''),
                                       machine='https=127.0.0.1:%d' % RELAY, at_proxy=None,
                                       at_origin=to_origin(), answer=ANSWER, ms=(0, 5000)),
    'proxy_demands_auth': dict(user=(3, '127.0.0.1:%d' % RELAY, '', ''),
                               tiny='BasicAuth korvan secret\n', at_proxy=to_proxy(),
                               at_origin=None, answer='NO', ms=(0, 5000)),
    'proxy_refuses_client': dict(user=(3, '127.0.0.1:%d' % RELAY, '', ''),
                                 tiny='Allow 10.9.8.7\n', at_proxy=to_proxy(), at_origin=None,
                                 answer='NO', ms=(0, 5000)),
    'proxy_port_closed': dict(user=(3, '127.0.0.1:%d' % REFUSED, '', ''), at_proxy=None,
                              at_origin=None, answer='NO', ms=(0, 5000)),
    'proxy_silent': dict(user=(3, '127.0.0.1:%d' % SILENT, '', ''), at_proxy=None,
                         at_origin=None, answer='NO', ms=(4900, 10000)),
    'proxy_trickles': dict(user=(3, '127.0.0.1:%d' % TRICKLE, '', ''), at_proxy=None,
                           at_origin=None, answer='NO', ms=(4900, 10000)),
    # A list whose first proxy is closed: the next one carries the query.
    'first_proxy_dead_second_relays': dict(
        user=(3, '127.0.0.1:%d;127.0.0.1:%d' % (REFUSED, RELAY), '', ''),
        at_proxy=to_proxy(), at_origin='*', answer=ANSWER, ms=(0, 5000)),
    # Three proxies that each hold a query for its whole read bound: one deadline for them all
    # ends the query at the bound of one fetch, not three.
    'three_stalling_proxies': dict(
        user=(3, '127.0.0.1:%d;127.0.0.1:%d;127.0.0.1:%d' % (SILENT, TRICKLE, SILENT), '', ''),
        at_proxy=None, at_origin=None, answer='NO', ms=(9900, 12500), report=True),
    # Opted out, nothing of the proxy machinery is even loaded.
    'property_false_with_proxy': dict(user=(3, '127.0.0.1:%d' % RELAY, '', ''), opt_in=False,
                                      at_proxy=None, at_origin=to_origin(), answer=ANSWER,
                                      ms=(0, 5000), winhttp=False),
}
NATIVE_ROWS = {
    'env_http_proxy': dict(env={'http_proxy': 'http://127.0.0.1:%d/' % RELAY},
                           at_proxy=to_proxy(), at_origin='*', answer=ANSWER, ms=(0, 5000)),
    'env_no_proxy': dict(env={'http_proxy': 'http://127.0.0.1:%d/' % RELAY,
                              'no_proxy': 'localhost,.korvan.test'},
                         at_proxy=None, at_origin=to_origin(), answer=ANSWER, ms=(0, 5000)),
    'env_uppercase_ignored': dict(env={'HTTP_PROXY': 'http://127.0.0.1:%d/' % RELAY},
                                  at_proxy=None, at_origin=to_origin(), answer=ANSWER,
                                  ms=(0, 5000)),
    'env_proxy_demands_auth': dict(env={'http_proxy': '127.0.0.1:%d' % RELAY},
                                   tiny='BasicAuth korvan secret\n', at_proxy=to_proxy(),
                                   at_origin=None, answer='NO', ms=(0, 5000)),
    # https_proxy is for https:// URLs only: the plain query goes directly.
    'env_https_proxy_not_for_http': dict(env={'https_proxy': 'http://127.0.0.1:%d/' % RELAY},
                                         at_proxy=None, at_origin=to_origin(), answer=ANSWER,
                                         ms=(0, 5000)),
    'env_property_false': dict(env={'http_proxy': 'http://127.0.0.1:%d/' % RELAY}, opt_in=False,
                               at_proxy=None, at_origin=to_origin(), answer=ANSWER, ms=(0, 5000)),
}


def origin(record):
    return answering(record, '200 OK', '', ANSWER.encode())


def silent(conn):
    read_head(conn)
    time.sleep(60)
    conn.close()


def trickle(conn):
    read_head(conn)
    try:
        conn.sendall(b'HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n')
        for _ in range(100):
            time.sleep(0.2)
            conn.sendall(b'x')
    except OSError:
        pass
    conn.close()


def scripts_server(scripts):
    def handle(conn):
        with conn:
            head = read_head(conn).decode('latin-1')
            name = head.split(' ')[1].lstrip('/') if ' ' in head else ''
            if name in scripts:
                body = scripts[name].encode()
                conn.sendall(b'HTTP/1.1 200 OK\r\nContent-Type: application/x-ns-proxy-autoconfig'
                             b'\r\nContent-Length: %d\r\nConnection: close\r\n\r\n' % len(body)
                             + body)
            else:
                conn.sendall(b'HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n')
    return handle


def silent_name_server():
    # The sandbox's resolv.conf names no server, so the resolver asks 127.0.0.1:53: here, nobody
    # answers.
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(('127.0.0.1', 53))
    threading.Thread(target=lambda: [s.recvfrom(4096) for _ in iter(int, 1)], daemon=True).start()
    return s


def wpad_name_server():
    # Answers A queries for wpad.* with 127.0.0.1, every other query with "no such name".
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(('127.0.0.1', 53))

    def loop():
        while True:
            query, peer = s.recvfrom(4096)
            labels, i = [], 12
            while i < len(query) and query[i]:
                labels.append(query[i + 1:i + 1 + query[i]].decode('latin-1'))
                i += 1 + query[i]
            qtype = struct.unpack('>H', query[i + 1:i + 3])[0]
            question = query[12:i + 5]
            known = labels and labels[0].lower() == 'wpad'
            answers = b''
            if known and qtype == 1:
                answers = b'\xc0\x0c' + struct.pack('>HHIH', 1, 1, 60, 4) + bytes([127, 0, 0, 1])
            flags = 0x8180 if known else 0x8183
            s.sendto(query[:2] + struct.pack('>HHHHH', flags, 1, 1 if answers else 0, 0, 0)
                     + question + answers, peer)
    threading.Thread(target=loop, daemon=True).start()
    return s


def measure(driver, n):
    on_wine = driver.endswith('.exe')
    serve(ORIGIN, origin(Recorder()))
    start_tinyproxy('')
    serve(RELAY, relay(Recorder(), TINY))
    env = dict(os.environ, http_proxy='http://127.0.0.1:%d/' % TINY)
    if on_wine:
        reg_add('HKCU\\' + CONNECTIONS, 'DefaultConnectionSettings',
                connection_settings(3, '127.0.0.1:%d' % TINY, '', '', USER_SETTINGS))
    times = {'direct': [], 'proxy': []}
    out_path = os.path.join(TMP, 'measure.out')
    for i in range(2 * n):
        way = ('direct', 'proxy')[(i + i // 2) % 2]  # ABBA order
        cmd = (['wine'] if on_wine else []) + [driver]
        if way == 'proxy':
            cmd.append('--system-proxy')
        with open(out_path, 'wb') as out, open(os.devnull, 'wb') as err:
            subprocess.run(cmd + [URL], stdout=out, stderr=err, env=env, timeout=60)
        lines = open(out_path, 'rb').read().decode('latin-1').replace('\r', '').split('\n')
        assert lines[0] == ANSWER, lines
        times[way].append(int(lines[2].split('=')[1]))
    med = {k: sorted(v)[len(v) // 2] for k, v in times.items()}
    print('query medians over %d each: direct %d us, through tinyproxy (%s) %d us, ratio %.2f'
          % (n, med['direct'], 'user settings: manual' if on_wine else 'http_proxy',
             med['proxy'], med['proxy'] / med['direct']))


def main():
    if sys.argv[1] == '--imports':
        # The executables import only what a one-window program does: winhttp.dll for the proxy,
        # ws2_32.dll for the query and shell32.dll for the launch and the offer are loaded at run
        # time from the system folder, so that the logo waits for none of them.
        for exe in sys.argv[2:]:
            if not os.path.exists(exe):
                continue
            dump = subprocess.run(['x86_64-w64-mingw32-objdump', '-p', exe], capture_output=True,
                                  text=True, check=True).stdout
            names = sorted(l.split()[-1].lower() for l in dump.split('\n') if 'DLL Name:' in l)
            if names != LAUNCHER_IMPORTS:
                sys.exit('%s imports %s, not %s' % (exe, names, LAUNCHER_IMPORTS))
            print('%s imports %s' % (exe, ' '.join(names)))
        return
    if sys.argv[1] == '--measure':
        measure(sys.argv[2], int(sys.argv[3]))
        return
    if sys.argv[1] == '--list':
        print(';'.join(WINE_ROWS if sys.argv[2] == 'wine' else NATIVE_ROWS))
        return
    name, driver = sys.argv[1], sys.argv[2]
    on_wine = driver.endswith('.exe')
    row = (WINE_ROWS if on_wine else NATIVE_ROWS)[name]
    at_relay, at_origin = Recorder(), Recorder()
    serve(ORIGIN, origin(at_origin))
    start_tinyproxy(row.get('tiny'))
    serve(row.get('relay_port', RELAY), relay(at_relay, TINY))
    serve(SILENT, silent)
    serve(TRICKLE, trickle)
    serve(PAC, scripts_server(row.get('scripts', {})))
    serve(PAC_SILENT, silent)
    env = dict(os.environ)
    for k in ('http_proxy', 'HTTP_PROXY', 'https_proxy', 'HTTPS_PROXY', 'no_proxy', 'NO_PROXY'):
        env.pop(k, None)
    if on_wine:
        if 'user' in row:
            reg_add('HKCU\\' + CONNECTIONS, 'DefaultConnectionSettings',
                    connection_settings(*row['user'], USER_SETTINGS))
        if 'domain' in row:
            # The machine's DNS domain, where automatic detection looks for wpad.<domain>.
            reg_add('HKLM\\System\\CurrentControlSet\\Services\\Tcpip\\Parameters', 'Domain',
                    row['domain'], 'REG_SZ')
        if row.get('silent_dns'):
            dns = silent_name_server()
        if row.get('wpad_dns'):
            dns = wpad_name_server()
            serve(80, scripts_server(row['scripts']))
        if 'machine' in row:
            reg_add('HKLM\\' + CONNECTIONS, 'WinHttpSettings',
                    connection_settings(2, row['machine'], '', '', WINHTTP_SETTINGS))
        if 'winhttp' in row:
            env['WINEDEBUG'] = '+loaddll'
        cmd = ['wine', driver]
    else:
        env.update(row.get('env', {}))
        cmd = [driver]
    if row.get('opt_in', True):
        cmd.append('--system-proxy')
    cmd.append(row.get('url', URL))
    out_path, err_path = os.path.join(TMP, 'query.out'), os.path.join(TMP, 'query.err')
    with open(out_path, 'wb') as out, open(err_path, 'wb') as err:
        # Files, not pipes: Wine's own services inherit the handles and outlive the program.
        subprocess.run(cmd, stdout=out, stderr=err, env=env, timeout=120)
    lines = open(out_path, 'rb').read().decode('latin-1').replace('\r', '').split('\n')
    trace = open(err_path, 'rb').read().decode('latin-1')
    answer, ms = lines[0], int(lines[1].split('=')[1])
    failures = []
    if answer != row['answer']:
        failures.append('answer %r, expected %r' % (answer, row['answer']))
    lo, hi = row['ms']
    if not lo <= ms <= hi:
        failures.append('took %d ms, expected between %d and %d' % (ms, lo, hi))
    time.sleep(0.2)  # the relay's record of a request it is still handing on
    if row['at_proxy'] is None:
        if at_relay.items:
            failures.append('the proxy was asked: %r' % at_relay.items)
    elif at_relay.items != [row['at_proxy']]:
        failures.append('at the proxy %r, expected %r' % (at_relay.items, [row['at_proxy']]))
    if row['at_origin'] is None:
        if at_origin.items:
            failures.append('the origin was asked: %r' % at_origin.items)
    elif row['at_origin'] == '*':
        if len(at_origin.items) != 1:
            failures.append('the proxy did not relay one request: %r' % at_origin.items)
    elif at_origin.items != [row['at_origin']]:
        failures.append('at the origin %r, expected %r' % (at_origin.items, [row['at_origin']]))
    if 'winhttp' in row:
        loaded = any('loaddll' in l and 'winhttp' in l.lower() for l in trace.split('\n'))
        if loaded != row['winhttp']:
            failures.append('winhttp.dll was %sloaded' % ('' if loaded else 'not '))
    print('%s: %s in %d ms' % (name, answer, ms))
    if failures or row.get('report'):
        print(trace)
    if failures:
        print('FAIL (%s): %s' % (name, '; '.join(failures)), file=sys.stderr)
        sys.exit(1)


if __name__ == '__main__':
    main()
