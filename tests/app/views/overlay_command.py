#!/usr/bin/python3
"""The real program on a private X server (one screen, 1600x1000): Ctrl+Shift+O opens the subtitle
overlay, which covers the screen (as xwininfo reads it), and closes it again; opened once more, Ctrl+Q
still ends the program with status 0.

Usage: overlay_command.py <cantavo> <scratch folder> <LeakSanitizer suppressions>

Every process started here is ended by its pid.
"""
import os
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xvfb_app import LIMIT, app_log, environment, start_x, xdotool  # noqa: E402

program, scratch, suppressions = sys.argv[1:4]
SCREEN = (0, 0, 1600, 1000)


def geometry(display, window):
    """The window's place on the screen; none when it went between the search and this look."""
    found = subprocess.run(['xwininfo', '-id', window], env={**os.environ, 'DISPLAY': display},
                           capture_output=True, text=True, timeout=LIMIT)
    if found.returncode != 0:
        return None
    info = found.stdout
    value = {key: int(re.search(rf'{key}:\s+(-?\d+)', info).group(1))
             for key in ('Absolute upper-left X', 'Absolute upper-left Y', 'Width', 'Height')}
    return (value['Absolute upper-left X'], value['Absolute upper-left Y'], value['Width'], value['Height'])


def overlays(display):
    found = subprocess.run(['xdotool', 'search', '--onlyvisible', '--name', '^Subtitle Overlay$'],
                           env={**os.environ, 'DISPLAY': display}, capture_output=True, text=True, timeout=LIMIT)
    places = [geometry(display, w) for w in found.stdout.split()]
    return [place for place in places if place is not None]


def wait_until(what, test):
    deadline = time.monotonic() + LIMIT
    while not test():
        if time.monotonic() > deadline:
            sys.exit(what)
        time.sleep(0.1)


def press(display, window, combination):
    xdotool(display, 'windowfocus', '--sync', window)
    xdotool(display, 'key', '--clearmodifiers', combination)


def main():
    home = os.path.join(scratch, 'overlay')
    shutil.rmtree(home, ignore_errors=True)
    os.makedirs(home)
    server, display = start_x()
    app = subprocess.Popen([program], env=environment(display, home, suppressions), stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, text=True)
    try:
        main_window = xdotool(display, 'search', '--sync', '--onlyvisible', '--name', ' pack ').split()[0]
        press(display, main_window, 'ctrl+shift+o')
        wait_until(f'the overlay does not cover the screen: {overlays(display)}', lambda: SCREEN in overlays(display))
        print('opened covering', SCREEN)
        press(display, main_window, 'ctrl+shift+o')
        wait_until(f'the overlay stays: {overlays(display)}', lambda: not overlays(display))
        print('closed')
        press(display, main_window, 'ctrl+shift+o')
        wait_until('the overlay does not open again', lambda: SCREEN in overlays(display))
        press(display, main_window, 'ctrl+q')
        out, err = app.communicate(timeout=LIMIT)
    finally:
        if app.poll() is None:
            app.kill()
            app.wait()
        server.terminate()
        server.wait()
    if app.returncode != 0:
        sys.exit(f'exit status {app.returncode}\n{err}')
    lines = app_log(home)
    if 'Quitting' not in lines:
        sys.exit('the app log lacks "Quitting":\n' + '\n'.join(lines))
    print('quit with the overlay open: status 0')


main()
