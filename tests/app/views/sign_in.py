#!/usr/bin/python3
"""The real program's sign-in on a private X server, against the service double: a build whose
properties name the service shows the sign-in sheet over its main window at the first launch; the
address typed and Return send the mail, the waiting form follows, the code typed and Return sign
in and the sheet goes. The device token is then in its private file (0600) and in no other file,
the app log says "Signed in as ...", and the next launch is signed in without a sheet.

Usage: sign_in.py <cantavo> <service_double> <scratch folder> <LeakSanitizer suppressions> <picture folder>

The program runs from a folder of its own (hard links to the build's executables) whose
cantavo.properties names the double and its certificate. No session bus is given to it, so it
has no keyring, as on a machine without a desktop session. Every process started here is ended
by its pid. Pictures of the screen are saved in the picture folder (ffmpeg's x11grab).
"""
import json
import os
import shutil
import signal
import stat
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xvfb_app import LIMIT, app_log, environment, prepare_home, start_x, xdotool  # noqa: E402
from captured import Captured  # noqa: E402

program, double_program, scratch, suppressions, pictures = sys.argv[1:6]
SHEET = 'Sign in to Cantavo'


def wait_until(what, check, limit=LIMIT):
    """Polls `check` (every 0.1 s of real time) until it answers something true."""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        answer = check()
        if answer:
            return answer
        time.sleep(0.1)
    sys.exit(f'gave up waiting for {what}')


def picture(display, name):
    os.makedirs(pictures, exist_ok=True)
    subprocess.run(['ffmpeg', '-nostdin', '-v', 'error', '-y', '-f', 'x11grab', '-video_size', '1600x1000', '-i',
                    display, '-frames:v', '1', os.path.join(pictures, name)], check=True, timeout=LIMIT)


def visible(display, name):
    found = subprocess.run(['xdotool', 'search', '--onlyvisible', '--name', name],
                           env={**os.environ, 'DISPLAY': display}, capture_output=True, text=True, timeout=LIMIT)
    return found.stdout.split()


def above(display, upper, lower):
    """Whether the top-level window named `upper` is stacked above the one whose name holds `lower`
    (xwininfo lists the root's children from the top)."""
    tree = subprocess.run(['xwininfo', '-display', display, '-root', '-children'], capture_output=True, text=True,
                          timeout=LIMIT).stdout.splitlines()
    names = [line for line in tree if line.startswith('     0x')]
    top = next((i for i, line in enumerate(names) if f'"{upper}"' in line), None)
    bottom = next((i for i, line in enumerate(names) if lower in line), None)
    return top is not None and bottom is not None and top < bottom


def requests(log):
    if not os.path.exists(log):
        return []
    with open(log, encoding='utf-8') as f:
        return [json.loads(line) for line in f if line.strip()]


def program_folder(base, authorities):
    """The build's executables in a folder of their own, with properties that name the double."""
    folder = os.path.join(scratch, 'program')
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    built = os.path.dirname(program)
    for name in ('cantavo', 'cantavo-app', 'alert.wav'):
        if os.path.exists(os.path.join(built, name)):
            os.link(os.path.join(built, name), os.path.join(folder, name))
    with open(os.path.join(folder, 'cantavo.properties'), 'w', encoding='utf-8') as f:
        f.write(f'CVApiURL={base}\nCVApiAuthorities={authorities}\n')
    return os.path.join(folder, 'cantavo')


def launch(executable, display, home):
    env = environment(display, home, suppressions)
    # No session bus: no keyring, and none started for the X display either.
    env['DBUS_SESSION_BUS_ADDRESS'] = 'unix:path=' + os.path.join(scratch, 'no-bus')
    return Captured([executable], env=env)


def end(app, name):
    app.send_signal(signal.SIGTERM)
    out, err = app.communicate(timeout=LIMIT)
    if app.returncode != 0:
        sys.exit(f'{name}: exit status {app.returncode}\n{err}')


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
        home = prepare_home(os.path.join(scratch, 'home'))

        app = launch(executable, display, home)
        sheet = wait_until('the sign-in sheet', lambda: visible(display, SHEET))[0]
        # The sheet lies above the main window, with no window manager to keep it there.
        if not wait_until('the sheet above the main window', lambda: above(display, SHEET, ' pack '), limit=10):
            sys.exit('the sign-in sheet lies under the main window')
        picture(display, 'xvfb-sign-in-address.png')
        xdotool(display, 'windowfocus', '--sync', sheet)
        # Escape leaves the sheet open.
        xdotool(display, 'key', '--clearmodifiers', 'Escape')
        xdotool(display, 'type', '--delay', '20', 'pastor@example.org')
        xdotool(display, 'key', '--clearmodifiers', 'Return')
        starts = wait_until('the start of the sign-in', lambda: [r for r in requests(log)
                                                                  if r['path'] == 'v1/auth/start'])
        if json.loads(starts[0]['body'])['email'] != 'pastor@example.org':
            sys.exit(f'the start sent {starts[0]["body"]}')
        # The first poll for the link comes 3 s into the waiting form.
        wait_until('the poll for the link', lambda: [r for r in requests(log) if r['path'] == 'v1/auth/finish'])
        if not visible(display, SHEET):
            sys.exit('the sheet went away while waiting for the code')
        picture(display, 'xvfb-sign-in-waiting.png')
        xdotool(display, 'type', '--delay', '20', '123 456')
        xdotool(display, 'key', '--clearmodifiers', 'Return')
        wait_until('the sheet to go', lambda: not visible(display, SHEET))
        picture(display, 'xvfb-signed-in.png')
        codes = [json.loads(r['body']).get('code') for r in requests(log) if r['path'] == 'v1/auth/finish']
        if '123456' not in codes:
            sys.exit(f'the code was not sent as its six digits: {codes}')
        end(app, 'first launch')

        token = os.path.join(home, '.local/share/Cantavo/device-token')
        with open(token, encoding='utf-8') as f:
            if f.read() != 'device-token-of-the-test':
                sys.exit('the device token file does not hold the token')
        mode = stat.S_IMODE(os.stat(token).st_mode)
        if mode != 0o600:
            sys.exit(f'the device token file has mode {oct(mode)}')
        for folder, _, files in os.walk(home):
            for name in files:
                path = os.path.join(folder, name)
                if path != token:
                    with open(path, 'rb') as f:
                        if b'device-token-of-the-test' in f.read():
                            sys.exit(f'the device token is in {path}')
        lines = app_log(home)
        if 'Signed in as pastor@example.org (acc-1)' not in lines:
            sys.exit('the app log lacks "Signed in as pastor@example.org (acc-1)":\n' + '\n'.join(lines))

        # The next launch is signed in: its account line says so, and no sheet comes.
        for old in os.listdir(os.path.join(home, '.local/share/Cantavo/Logs')):
            os.remove(os.path.join(home, '.local/share/Cantavo/Logs', old))
        app = launch(executable, display, home)
        xdotool(display, 'search', '--sync', '--onlyvisible', '--name', ' pack ')
        # A sheet comes with the window's first look at its questions; none may come for a while.
        deadline = time.monotonic() + 3
        while time.monotonic() < deadline:
            if visible(display, SHEET):
                sys.exit('a signed-in launch shows the sign-in sheet')
            time.sleep(0.1)
        picture(display, 'xvfb-signed-in-relaunch.png')
        end(app, 'second launch')
        if 'Account: this computer is signed in' not in app_log(home):
            sys.exit('the second launch is not signed in:\n' + '\n'.join(app_log(home)))
        print('signed in through the sheet; the next launch is signed in')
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
