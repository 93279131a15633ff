#!/usr/bin/python3
"""The real program on a private X server with a fresh home: the privacy agreement's sheet covers
the main window at the first launch, Escape leaves it there, and Return agrees with session logs
on, which the settings file then holds. Ctrl+, opens the Settings window, 520 x 640.

Usage: privacy_settings.py <cantavo> <scratch folder> <LeakSanitizer suppressions> <picture folder>

Every process started here is ended by its pid. Pictures of the screen are saved in the picture
folder (ffmpeg's x11grab).
"""
import json
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xvfb_app import LIMIT, environment, main_window, press, start_x  # noqa: E402

program, scratch, suppressions, pictures = sys.argv[1:5]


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
    found = subprocess.run(['xdotool', 'search', '--onlyvisible', '--name', f'^{name}$'],
                           env={**os.environ, 'DISPLAY': display}, capture_output=True, text=True, timeout=LIMIT)
    return found.stdout.split()


def size_of(display, window):
    info = subprocess.run(['xwininfo', '-display', display, '-id', window], capture_output=True, text=True,
                          timeout=LIMIT).stdout
    fields = dict(line.strip().split(':', 1) for line in info.splitlines() if ':' in line)
    return int(fields['Width']), int(fields['Height'])


def stored(home):
    path = os.path.join(home, '.config/Cantavo/settings.json')
    try:
        with open(path, encoding='utf-8') as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}


home = os.path.join(scratch, 'home')
shutil.rmtree(home, ignore_errors=True)
os.makedirs(home)
server, display = start_x()
app = None
try:
    app = subprocess.Popen([program], env=environment(display, home, suppressions), stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE, text=True)
    window = main_window(display)
    sheet = wait_until('the privacy sheet', lambda: visible(display, 'Privacy Policy'))[0]
    time.sleep(0.5)  # the sheet's first paint
    picture(display, 'xvfb-privacy-sheet.png')
    press(display, sheet, 'Escape')
    time.sleep(0.5)
    if not visible(display, 'Privacy Policy') or 'privacyPolicyAccepted' in stored(home):
        sys.exit('Escape took the sheet away or agreed')
    press(display, sheet, 'Return')
    wait_until('the agreement in the settings file',
               lambda: stored(home).get('privacyPolicyAccepted') == '2026-12-08')
    if stored(home).get('uploadSessionLogs') is not True:
        sys.exit(f'the settings file holds {stored(home)}')
    wait_until('the sheet to go', lambda: not visible(display, 'Privacy Policy'))
    print('Return agreed: "privacyPolicyAccepted": "2026-12-08", "uploadSessionLogs": true')

    press(display, window, 'ctrl+comma')
    settings = wait_until('the Settings window', lambda: visible(display, 'Settings'))[0]
    time.sleep(0.5)
    size = size_of(display, settings)
    picture(display, 'xvfb-settings.png')
    if size != (520, 640):
        sys.exit(f'the Settings window is {size[0]} x {size[1]}')
    print('Ctrl+, opened Settings, 520 x 640')
    press(display, window, 'ctrl+q')
    app.wait(timeout=LIMIT)
    if app.returncode != 0:
        sys.exit(f'exit status {app.returncode}\n{app.stderr.read()}')
finally:
    if app and app.poll() is None:
        app.kill()
        app.wait()
    server.terminate()
    server.wait()
