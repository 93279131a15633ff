#!/usr/bin/python3
"""The real program with its stream feed switched on, on a private X server in a network namespace
of its own (a user namespace maps this user to root there, so port 8787 is this test's alone): a
browser on the local network gets the page, the picture as JSON and the event stream at the
address the panel lists, the main window's title counts the browser, and quitting ends the feed.
That run is on a German desktop, whose locale writes a comma before decimals: the picture's colours
are still written as the page reads them.
A second run finds port 8787 taken: the switch turns itself off and stays off in the settings.

Usage: stream_feed.py <cantavo> <scratch folder> <LeakSanitizer suppressions> [<picture>]

Exits 77 (skipped) where no user and network namespace may be made.
"""
import json
import os
import shutil
import socket
import subprocess
import sys
import time
import urllib.error
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xvfb_app import LIMIT, PRIVACY_VERSION, app_log, environment, press, start_x, wait_for, xdotool  # noqa: E402
from captured import Captured  # noqa: E402
from screen_words import screenshot  # noqa: E402

INSIDE = 'CANTAVO_TEST_IN_FEED_NAMESPACE'
KEY = 'feedtest0001'
LAN = '192.168.1.20'
PORT = 8787
TEXT = '0.5000,1.0000,0.2500,1.0000'  # the projector's text colour, as the settings keep it

program, scratch, suppressions = sys.argv[1:4]
picture = sys.argv[4] if len(sys.argv) > 4 else None

if not os.environ.get(INSIDE):
    namespace = ['unshare', '--user', '--map-root-user', '--net']
    try:
        probe = subprocess.run([*namespace, 'true'], capture_output=True, text=True, timeout=LIMIT)
    except FileNotFoundError:
        print('unshare is not installed: skipped')
        sys.exit(77)
    if probe.returncode != 0:
        # A container or chroot may refuse new namespaces ("unshare failed: Operation not permitted").
        print(f'no user and network namespace may be made here: skipped ({probe.stderr.strip()})')
        sys.exit(77)
    inside = subprocess.run([*namespace, sys.executable, *sys.argv], env={**os.environ, INSIDE: '1'},
                            timeout=10 * LIMIT)
    sys.exit(inside.returncode)


def ip(*arguments):
    result = subprocess.run(['ip', *arguments], capture_output=True, text=True, timeout=LIMIT)
    if result.returncode != 0:
        if 'Operation not permitted' in result.stderr:
            print('this environment allows no network set-up in a namespace: skipped')
            sys.exit(77)
        sys.exit(f'ip {" ".join(arguments)}: {result.stderr}')


# The loopback link and one Ethernet-like link on a private network, as a church's would be.
ip('link', 'set', 'lo', 'up')
ip('link', 'add', 'cf0', 'type', 'veth', 'peer', 'name', 'cf1')
ip('addr', 'add', LAN + '/24', 'dev', 'cf0')
ip('link', 'set', 'cf0', 'up')
ip('link', 'set', 'cf1', 'up')


# Straight to the feed, whatever proxy the environment names.
OPENER = urllib.request.build_opener(urllib.request.ProxyHandler({}))


def get(host, path):
    with OPENER.open(f'http://{host}:{PORT}{path}', timeout=LIMIT) as answer:
        return answer.status, answer.headers.get('Content-Type'), answer.read()


def listening():
    try:
        with socket.create_connection((LAN, PORT), timeout=1):
            return True
    except OSError:
        return False


def prepare(name, settings):
    home = os.path.join(scratch, name)
    shutil.rmtree(home, ignore_errors=True)
    folder = os.path.join(home, '.config', 'Cantavo')
    os.makedirs(folder)
    with open(os.path.join(folder, 'settings.json'), 'w', encoding='utf-8') as f:
        json.dump({'privacyPolicyAccepted': PRIVACY_VERSION, **settings}, f)
    return home


def settings_of(home):
    with open(os.path.join(home, '.config', 'Cantavo', 'settings.json'), encoding='utf-8') as f:
        return json.load(f)


def titled_window(display, app):
    """The main window, and a look at its title. A program that ends before its window shows
    fails the test with what it wrote, instead of leaving the search to wait for a window that
    will never come."""
    def shown():
        if app.poll() is not None:
            out, err = app.communicate()
            sys.exit(f'the program ended (status {app.returncode}) before its window showed:\n{err}')
        try:
            found = subprocess.run(['xdotool', 'search', '--onlyvisible', '--name', ' pack '],
                                   env={**os.environ, 'DISPLAY': display}, capture_output=True, text=True,
                                   timeout=LIMIT).stdout.split()
        except subprocess.TimeoutExpired:
            # The X server stopped answering: what the program wrote meanwhile says what it was doing.
            out, err = app.output()
            sys.exit(f'the X server did not answer a window search for {LIMIT} s (the program '
                     f'{"still runs" if app.poll() is None else f"ended with status {app.returncode}"});'
                     f' its output:\n{out}{err}')
        return found[0] if found else None
    window = wait_for('the main window', shown)
    return window, lambda: xdotool(display, 'getwindowname', window).strip()


def quit_app(app, display, window, name):
    press(display, window, 'ctrl+q')
    out, err = app.communicate(timeout=LIMIT)
    if app.returncode != 0:
        sys.exit(f'{name}: exit status {app.returncode}\n{err}')


def take_picture(display, window, path):
    # The window made as tall as the screen and its side column scrolled to the end, where the
    # stream feed panel is.
    xdotool(display, 'windowsize', '--sync', window, '1400', '1000')
    xdotool(display, 'mousemove', '--window', window, '150', '400')
    xdotool(display, 'click', '--repeat', '15', '--delay', '30', '5')
    time.sleep(0.5)  # the last scroll drawn
    os.makedirs(os.path.dirname(path), exist_ok=True)
    screenshot(display, path)


def serving(display):
    home = prepare('serving', {'streamFeedOn': True, 'streamFeedKey': KEY, 'projectorText': TEXT})
    app = Captured([program], env={**environment(display, home, suppressions), 'LC_ALL': 'de_DE.UTF-8'})
    stream = None
    try:
        window, title = titled_window(display, app)
        wait_for('the title to show the feed waiting',
                 lambda: title().endswith(' \u00b7 Stream feed: No one connected'))
        wait_for('the feed to listen', listening)

        # The page and the picture, at the panel's address and on the loopback.
        for host in (LAN, '127.0.0.1'):
            status, kind, page = get(host, f'/{KEY}/')
            if status != 200 or kind != 'text/html; charset=utf-8' or b'<title>Cantavo</title>' not in page:
                sys.exit(f'the page from {host}: {status} {kind} {page[:200]!r}')
        status, kind, body = get(LAN, f'/{KEY}/state.json')
        state = json.loads(body)
        if status != 200 or kind != 'application/json':
            sys.exit(f'state.json: {status} {kind}')
        # No session has run: not running, no lines, no notice, the projector's stored look.
        expected = {'running': False, 'lines': [], 'layout': 'page', 'size': 60,
                    'text': TEXT, 'background': '0.0000,0.0000,0.0000,1.0000',
                    'lyricStyle': 'lower', 'lyricSize': 60, 'banner': '0.0700,0.2000,0.4500,0.9000'}
        if state != expected:
            sys.exit(f'state.json: {state}')
        try:
            get(LAN, '/anotherkey01/state.json')
            sys.exit('another key was served')
        except urllib.error.HTTPError as error:
            if error.code != 404:
                sys.exit(f'another key: {error.code}')

        # A browser's event stream: the current picture at once, and the title counts it.
        stream = socket.create_connection((LAN, PORT), timeout=LIMIT)
        stream.sendall(f'GET /{KEY}/events HTTP/1.1\r\nHost: {LAN}\r\n\r\n'.encode())
        received = b''
        while b'\r\n\r\n' not in received or b'\n\n' not in received.split(b'\r\n\r\n', 1)[1]:
            chunk = stream.recv(65536)
            if not chunk:
                sys.exit(f'the event stream ended: {received!r}')
            received += chunk
        head, events = received.split(b'\r\n\r\n', 1)
        if not head.startswith(b'HTTP/1.1 200 OK') or b'Content-Type: text/event-stream' not in head:
            sys.exit(f'the event stream answered {head!r}')
        if json.loads(events.split(b'\n\n', 1)[0].removeprefix(b'data: ')) != expected:
            sys.exit(f'the first event: {events!r}')
        wait_for('the title to count the browser', lambda: title().endswith(' \u00b7 Stream feed: 1 connected'))
        if picture:
            take_picture(display, window, picture)
        quit_app(app, display, window, 'serving')
        # Quitting ends the stream and the listener.
        stream.settimeout(LIMIT)
        while stream.recv(65536):
            pass
        if listening():
            sys.exit('the feed still listens after the quit')
    finally:
        if stream:
            stream.close()
        if app.poll() is None:
            app.kill()
            app.wait()
    lines = app_log(home)
    for line in ('Stream feed listening on port 8787', 'Stream feed: 1 connected'):
        if not any(line in logged for logged in lines):
            sys.exit(f'serving: the app log lacks {line!r}:\n' + '\n'.join(lines))
    if any(KEY in logged for logged in lines):
        sys.exit('serving: the app log names the path key')
    if settings_of(home).get('streamFeedOn') is not True:
        sys.exit('serving: the switch did not stay on')
    print('serving: the page, the picture and one browser at ' + LAN)


def port_taken(display):
    home = prepare('port-taken', {'streamFeedOn': True, 'streamFeedKey': KEY})
    other = socket.socket(socket.AF_INET6, socket.SOCK_STREAM)
    other.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 0)
    # The first run's connections may linger on the port; only a listener makes it taken.
    other.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    other.bind(('::', PORT))
    other.listen()
    app = Captured([program], env=environment(display, home, suppressions))
    try:
        window, title = titled_window(display, app)
        wait_for('the switch to turn itself off', lambda: settings_of(home).get('streamFeedOn') is False)
        if 'Stream feed' in title():
            sys.exit(f'port-taken: the title still counts viewers: {title()!r}')
        if picture:
            take_picture(display, window, picture.removesuffix('.png') + '-port-taken.png')
        quit_app(app, display, window, 'port-taken')
    finally:
        other.close()
        if app.poll() is None:
            app.kill()
            app.wait()
    lines = app_log(home)
    if not any('Stream feed failed: Port 8787 is in use by another app' in line for line in lines):
        sys.exit('port-taken: the app log lacks the failure:\n' + '\n'.join(lines))
    print('port-taken: the switch turned itself off')


server, display = start_x()
try:
    serving(display)
    port_taken(display)
finally:
    server.terminate()
    server.wait()
