#!/usr/bin/env python3
# Update server stand-in for the end-to-end run: listens on ADDRESS:PORT, appends each request's
# bytes (up to the empty line) to LOGFILE, answers 200 with BODY, closes. Prints "ready" once
# listening. Lives until killed. With BODY --silent it answers nothing: it reads until the client
# closes and appends "held N ms" (from the accept) to LOGFILE. With a fifth argument "reply", BODY
# is the whole reply instead, in hex (any bytes, a hostile server's included).
import socket
import sys
import time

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
