#!/usr/bin/python3
"""The real program's phones relay on a private X server, against the service double: a signed-in
computer whose relay switch was left on asks the service for its phone link and publishes to its
socket at launch; the side column's stream feed panel shows the link, its QR code (read back from
the screen by zbarimg) and "Live"; quitting keeps the switch on for the next launch.

Usage: phones_relay.py <cantavo> <service_double> <scratch folder> <LeakSanitizer suppressions> <picture>

The program runs from a folder of its own (hard links to the build's executables) whose
cantavo.properties names the double, its certificate and the phones page. Every process started
here is ended by its pid.
"""
import base64
import json
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xvfb_app import LIMIT, environment, main_window, press, prepare_home, start_x, wait_for, xdotool  # noqa: E402
from captured import Captured  # noqa: E402
from screen_words import screenshot  # noqa: E402

program, double_program, scratch, suppressions, picture = sys.argv[1:6]
PHONES = 'https://phones.cantavo.test/'
KEY = '0123456789abcdef0123456789abcdef'  # the double's feed key
TOKEN = 'device-token-of-the-test'


def requests(log):
    if not os.path.exists(log):
        return []
    with open(log, encoding='utf-8') as f:
        return [json.loads(line) for line in f if line.strip()]


def program_folder(base, authorities):
    folder = os.path.join(scratch, 'program')
    os.makedirs(folder)
    built = os.path.dirname(program)
    for name in ('cantavo', 'cantavo-app', 'alert.wav'):
        if os.path.exists(os.path.join(built, name)):
            os.link(os.path.join(built, name), os.path.join(folder, name))
    with open(os.path.join(folder, 'cantavo.properties'), 'w', encoding='utf-8') as f:
        f.write(f'CVApiURL={base}\nCVApiAuthorities={authorities}\nCVPhonesPageURL={PHONES}\n')
    return os.path.join(folder, 'cantavo')


def signed_in_home():
    home = os.path.join(scratch, 'home')
    identity = json.dumps({'accountID': 'acc-1', 'email': 'pastor@example.org',
                           'signedIn': '2026-01-01T00:00:00Z'}).encode()
    prepare_home(home, streamFeedRelayOn=True,
                 cantavoAccount={'base64': base64.b64encode(identity).decode()})
    data = os.path.join(home, '.local/share/Cantavo')
    os.makedirs(data, exist_ok=True)
    descriptor = os.open(os.path.join(data, 'device-token'), os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    os.write(descriptor, TOKEN.encode())
    os.close(descriptor)
    return home


def settings_of(home):
    with open(os.path.join(home, '.config', 'Cantavo', 'settings.json'), encoding='utf-8') as f:
        return json.load(f)


def read_code(path):
    read = subprocess.run(['zbarimg', '--quiet', '--raw', '-Sdisable', '-Sqrcode.enable', path],
                          capture_output=True, text=True, timeout=LIMIT)
    return read.stdout.strip()


def main():
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    log = os.path.join(scratch, 'requests.log')
    double = subprocess.Popen([double_program, log], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    server = app = None
    try:
        base = double.stdout.readline().strip()
        authorities = double.stdout.readline().strip()
        if not base.startswith('https://127.0.0.1:'):
            sys.exit(f'the service double did not start: {base!r}')
        executable = program_folder(base, authorities)
        server, display = start_x()
        home = signed_in_home()
        env = environment(display, home, suppressions)
        env['DBUS_SESSION_BUS_ADDRESS'] = 'unix:path=' + os.path.join(scratch, 'no-bus')
        app = Captured([executable], env=env)

        links = wait_for('the link request', lambda: [r for r in requests(log) if r['path'] == 'v1/feed/link'])
        if links[0]['authorization'] != 'Bearer ' + TOKEN or links[0]['body'] != '{}':
            sys.exit(f'the link request was {links[0]}')
        wait_for('the relay socket', lambda: [r for r in requests(log) if r['path'] == 'v1/feed/publish'])

        window = main_window(display)
        # The window as tall as the screen, its side column scrolled to the end, where the stream
        # feed panel and the relay's below it are.
        xdotool(display, 'windowsize', '--sync', window, '1400', '1000')
        os.makedirs(os.path.dirname(picture), exist_ok=True)

        def code_on_screen():
            # At the column's edge, off every control: a wheel over a list box would turn its choice.
            xdotool(display, 'mousemove', '--window', window, '4', '400')
            xdotool(display, 'click', '--repeat', '40', '--delay', '20', '5')
            time.sleep(0.5)  # the last scroll drawn
            screenshot(display, picture)
            return read_code(picture)
        shown = wait_for('the QR code on the screen', code_on_screen)
        if shown != PHONES + KEY:
            sys.exit(f'the QR code on the screen reads {shown!r}')

        press(display, window, 'ctrl+q')
        out, err = app.communicate(timeout=LIMIT)
        if app.returncode != 0:
            sys.exit(f'exit status {app.returncode}\n{err}')
        app = None
        if settings_of(home).get('streamFeedRelayOn') is not True:
            sys.exit('quitting turned the relay switch off in the settings')
        print('the relay published at launch and its panel shows the link as a QR code that reads back')
    finally:
        if app and app.poll() is None:
            app.kill()
            app.wait()
        if server:
            server.terminate()
            server.wait()
        double.stdin.close()
        double.wait(timeout=LIMIT)


main()
