#!/usr/bin/python3
"""The projector window on a private X server (one screen, 1600x1000): a double click covers the
screen, which xwininfo shows as the window's geometry; Escape gives the window its old geometry back.

Usage: xvfb_cover.py <display_views_tests> <scratch folder> <LeakSanitizer suppressions> [<picture>]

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
    window went between the search and this look."""
    done = subprocess.run(['xwininfo', '-id', window], env={**os.environ, 'DISPLAY': display}, capture_output=True,
                          text=True, timeout=LIMIT)
    if done.returncode != 0:
        return None
    value = {key: int(re.search(rf'{key}:\s+(-?\d+)', done.stdout).group(1))
             for key in ('Absolute upper-left X', 'Absolute upper-left Y', 'Width', 'Height')}
    return (value['Absolute upper-left X'], value['Absolute upper-left Y'], value['Width'], value['Height'])


def visible_projectors(display):
    """The ids of the visible projector windows; none while the window is hidden to change its flags
    (xdotool then finds nothing and says so with status 1)."""
    done = subprocess.run(['xdotool', 'search', '--onlyvisible', '--name', '^Projector$'],
                          env={**os.environ, 'DISPLAY': display}, capture_output=True, text=True, timeout=LIMIT)
    return done.stdout.split()


def wait_for(display, window, wanted, what):
    deadline = time.monotonic() + LIMIT
    while True:
        # The projector may be a new X window after its flags change: look it up again.
        windows = visible_projectors(display)
        found = [geometry(display, w) for w in windows]
        if wanted in found:
            return windows[found.index(wanted)]
        if time.monotonic() > deadline:
            sys.exit(f'{what}: xwininfo shows {found}, not {wanted}')
        time.sleep(0.1)


def main():
    os.makedirs(scratch, exist_ok=True)
    server, display = start_x()
    env = {k: v for k, v in os.environ.items() if k not in ('QT_QPA_PLATFORM', 'WAYLAND_DISPLAY')}
    env.update({'DISPLAY': display, 'CANTAVO_XVFB_PROJECTOR': '1', 'XDG_RUNTIME_DIR': scratch,
                'LSAN_OPTIONS': 'suppressions=' + suppressions})
    app = Captured([program, '--gtest_filter=XvfbProjector.*'], env=env, stdin=subprocess.PIPE)
    try:
        window = tool(display, 'xdotool', 'search', '--sync', '--onlyvisible', '--name', '^Projector$').split()[0]
        old = wait_for(display, window, (120, 90, 800, 450), 'opened')
        print('opened at', geometry(display, old))
        tool(display, 'xdotool', 'mousemove', '--window', old, '400', '225', 'click', '--repeat', '2', '--delay',
             '80', '1')
        covered = wait_for(display, old, SCREEN, 'covered')
        print('covered at', geometry(display, covered))
        if picture:
            subprocess.run(['ffmpeg', '-nostdin', '-v', 'error', '-y', '-f', 'x11grab', '-video_size', '1600x1000',
                            '-i', display, '-frames:v', '1', picture], check=True, timeout=LIMIT)
        tool(display, 'xdotool', 'windowfocus', '--sync', covered)
        tool(display, 'xdotool', 'key', '--clearmodifiers', 'Escape')
        back = wait_for(display, covered, (120, 90, 800, 450), 'after Escape')
        print('after Escape at', geometry(display, back))
        out, err = app.communicate(timeout=LIMIT)  # closes its input: the window closes
    finally:
        if app.poll() is None:
            app.kill()
            app.wait()
        server.terminate()
        server.wait()
    if app.returncode != 0:
        sys.exit(f'exit status {app.returncode}\n{out}\n{err}')
    for line in ('log: Full screen requested (Projector)', 'log: Full screen left (Projector)'):
        if line not in out:
            sys.exit(f'the log lacks {line!r}:\n{out}')


main()
