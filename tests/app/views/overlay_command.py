#!/usr/bin/python3
"""The real program on a private X server (one screen, 1600x1000): Ctrl+Shift+O opens the subtitle
overlay, which covers the screen (as xwininfo reads it), and closes it again; opened once more, Ctrl+Q
still ends the program with status 0.

Usage: overlay_command.py <cantavo> <scratch folder> <LeakSanitizer suppressions>

Every process started here is ended by its pid.
"""
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xvfb_app import LIMIT, app_log, end_all, environment, main_window, prepare_home, press, start_x, wait_for  # noqa: E402
from captured import Captured  # noqa: E402
from screen_words import geometry, visible_windows  # noqa: E402

program, scratch, suppressions = sys.argv[1:4]
SCREEN = (0, 0, 1600, 1000)


def overlays(display):
    places = [geometry(display, w) for w in visible_windows(display, 'Subtitle Overlay')]
    return [place for place in places if place is not None]


def main():
    home = os.path.join(scratch, 'overlay')
    shutil.rmtree(home, ignore_errors=True)
    prepare_home(home)
    server, display = start_x()
    app = Captured([program], env=environment(display, home, suppressions))
    try:
        window = main_window(display)
        press(display, window, 'ctrl+shift+o')
        wait_for('the overlay to cover the screen', lambda: SCREEN in overlays(display),
                 explain=lambda: f'overlays: {overlays(display)}')
        print('opened covering', SCREEN)
        press(display, window, 'ctrl+shift+o')
        wait_for('the overlay to close', lambda: not overlays(display),
                 explain=lambda: f'overlays: {overlays(display)}')
        print('closed')
        press(display, window, 'ctrl+shift+o')
        wait_for('the overlay to open again', lambda: SCREEN in overlays(display))
        press(display, window, 'ctrl+q')
        out, err = app.communicate(timeout=LIMIT)
    finally:
        end_all(app, server, None)
    if app.returncode != 0:
        sys.exit(f'exit status {app.returncode}\n{err}')
    lines = app_log(home)
    if 'Quitting' not in lines:
        sys.exit('the app log lacks "Quitting":\n' + '\n'.join(lines))
    print('quit with the overlay open: status 0')


main()
