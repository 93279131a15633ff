#!/usr/bin/python3
"""The subtitle overlay on a private X server (one screen, 1600x1000): once presented it covers the
screen, which xwininfo shows as the window's geometry, with the test text on black and no pointer.

Usage: xvfb_overlay.py <display_views_tests> <scratch folder> <LeakSanitizer suppressions> [<picture>]

Every process started here is ended by its pid.
"""
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'support'))
from xvfb_server import start_x  # noqa: E402
from captured import Captured  # noqa: E402

program, scratch, suppressions = sys.argv[1:4]
picture = sys.argv[4] if len(sys.argv) > 4 else None
LIMIT = 120  # seconds any one step may take on a loaded machine
SCREEN = (0, 0, 1600, 1000)


def tool(display, *arguments):
    done = subprocess.run(list(arguments), env={**os.environ, 'DISPLAY': display}, capture_output=True, text=True,
                          timeout=LIMIT)
    if done.returncode != 0:
        sys.exit(f'{arguments} ended with {done.returncode}: {done.stderr}')
    return done.stdout


def geometry(display, window):
    """The window's absolute position and size, as xwininfo reads them from the server; None when the
    window went between the search and this look (the overlay is rebuilt when its flags change)."""
    done = subprocess.run(['xwininfo', '-id', window], env={**os.environ, 'DISPLAY': display}, capture_output=True,
                          text=True, timeout=LIMIT)
    if done.returncode != 0:
        return None
    info = done.stdout
    value = {key: int(re.search(rf'{key}:\s+(-?\d+)', info).group(1))
             for key in ('Absolute upper-left X', 'Absolute upper-left Y', 'Width', 'Height')}
    return (value['Absolute upper-left X'], value['Absolute upper-left Y'], value['Width'], value['Height'])


def wait_for_cover(display, app):
    deadline = time.monotonic() + LIMIT
    while True:
        if app.poll() is not None:
            out, err = app.communicate()
            sys.exit(f'the overlay program ended (status {app.returncode}) before it covered the screen:\n{out}\n{err}')
        # The overlay may be a new X window after its flags change: look it up again. Until it is
        # mapped, the search finds nothing and ends with 1.
        search = subprocess.run(['xdotool', 'search', '--onlyvisible', '--name', '^Subtitle Overlay$'],
                                env={**os.environ, 'DISPLAY': display}, capture_output=True, text=True, timeout=LIMIT)
        if search.returncode not in (0, 1):
            sys.exit(f'xdotool search ended with {search.returncode}: {search.stderr}')
        windows = search.stdout.split()
        found = [geometry(display, w) for w in windows]
        if SCREEN in found:
            return windows[found.index(SCREEN)]
        if time.monotonic() > deadline:
            sys.exit(f'presented: xwininfo shows {found}, not {SCREEN}')
        time.sleep(0.1)


def main():
    os.makedirs(scratch, exist_ok=True)
    server, display = start_x()
    env = {k: v for k, v in os.environ.items() if k not in ('QT_QPA_PLATFORM', 'WAYLAND_DISPLAY')}
    env.update({'DISPLAY': display, 'CANTAVO_XVFB_OVERLAY': '1', 'XDG_RUNTIME_DIR': scratch,
                'LSAN_OPTIONS': 'suppressions=' + suppressions})
    app = Captured([program, '--gtest_filter=XvfbOverlay.*'], env=env, stdin=subprocess.PIPE)
    try:
        # Searched again until it covers its screen: a window that goes while xdotool walks the tree
        # makes one search fail with BadWindow, which is no failure of the overlay.
        covered = wait_for_cover(display, app)
        print('presented at', geometry(display, covered))
        # The pointer over the covered overlay is hidden: moved over it, none is drawn.
        tool(display, 'xdotool', 'mousemove', '700', '400')
        # What the screen shows around the pointer, grey levels as ffmpeg grabs it (with the pointer drawn).
        around = subprocess.run(['ffmpeg', '-nostdin', '-v', 'error', '-f', 'x11grab', '-video_size', '40x40', '-i',
                                 display + '+680,380', '-frames:v', '1', '-f', 'rawvideo', '-pix_fmt', 'gray', '-'],
                                capture_output=True, check=True, timeout=LIMIT).stdout
        if len(around) != 1600 or any(around):
            sys.exit('the pointer shows over the overlay')
        if picture:
            subprocess.run(['ffmpeg', '-nostdin', '-v', 'error', '-y', '-f', 'x11grab', '-video_size', '1600x1000',
                            '-i', display, '-frames:v', '1', picture], check=True, timeout=LIMIT)
        out, err = app.communicate(timeout=LIMIT)  # closes its input: the window closes
    finally:
        if app.poll() is None:
            app.kill()
            app.wait()
        server.terminate()
        server.wait()
    if app.returncode != 0:
        sys.exit(f'exit status {app.returncode}\n{out}\n{err}')
    if 'log: Full screen requested (Subtitle Overlay)' not in out:
        sys.exit(f'the log lacks the covering:\n{out}')


main()
