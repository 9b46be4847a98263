#!/usr/bin/env python3
# Update server stand-in for the end-to-end run: listens on ADDRESS:PORT, appends each request's
# bytes (up to the empty line) to LOGFILE, answers 200 with BODY, closes. Prints "ready" once
# listening. Lives until killed. With BODY --silent it answers nothing: it reads until the client
# closes and appends "held N ms" (from the accept) to LOGFILE. With a fifth argument "reply", BODY
# is the whole reply instead, in hex (any bytes, a hostile server's included). Given first as
# --tls PEM (a certificate chain and its key in one file), it speaks TLS on every connection,
# each leaving a line in LOGFILE first: "tls connection: VERSION" once the handshake is done
# (a client that judges the certificate afterwards may still close before its request), or
# "tls handshake failed: WHY".
import socket
import ssl
import sys
import time

tls = None
if sys.argv[1:2] == ['--tls']:
    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(sys.argv[2])
    del sys.argv[1:3]
address, port, log, body = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4].encode('latin-1')
raw = sys.argv[5:] == ['reply']
if raw:
    body = bytes.fromhex(sys.argv[4])
server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind((address, port))
server.listen(8)
print('ready', flush=True)
while True:
    conn, _ = server.accept()
    if body == b'--silent':
        start = time.monotonic()
        conn.settimeout(30)
        try:
            while conn.recv(4096):
                pass
        except OSError:
            pass
        with open(log, 'a') as f:
            f.write('held %d ms\n' % ((time.monotonic() - start) * 1000))
        conn.close()
        continue
    conn.settimeout(10)
    data = b''
    try:
        if tls:
            try:
                conn = tls.wrap_socket(conn, server_side=True)
            except OSError as e:
                with open(log, 'a') as f:
                    f.write('tls handshake failed: %s\n' % e)
                raise
            with open(log, 'a') as f:
                f.write('tls connection: %s\n' % conn.version())
        while b'\r\n\r\n' not in data:
            chunk = conn.recv(4096)
            if not chunk:
                break
            data += chunk
        with open(log, 'ab') as f:
            f.write(data)
        if raw:
            conn.sendall(body)
        else:
            conn.sendall(b'HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: %d\r\n'
                         b'Connection: close\r\n\r\n' % len(body) + body)
    except OSError:
        pass
    finally:
        conn.close()
