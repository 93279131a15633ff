#!/usr/bin/python3
"""The verse window on a private X server (one screen, 1600x1000): it covers the whole screen, does
not take the keyboard from the main window, tells the window system it takes no input, lets a
click through to the main window below it, and goes away when hidden, with nothing in the log.

Usage: xvfb_verse.py <scripture_views_tests> <scratch folder> <LeakSanitizer suppressions> [<picture>]

Every process started here is ended by its pid.
"""
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'support'))
from xvfb_server import start_x  # noqa: E402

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
    info = tool(display, 'xwininfo', '-id', window)
    value = {key: int(re.search(rf'{key}:\s+(-?\d+)', info).group(1))
             for key in ('Absolute upper-left X', 'Absolute upper-left Y', 'Width', 'Height')}
    return (value['Absolute upper-left X'], value['Absolute upper-left Y'], value['Width'], value['Height'])


def visible(display, title):
    done = subprocess.run(['xdotool', 'search', '--onlyvisible', '--name', f'^{title}$'],
                          env={**os.environ, 'DISPLAY': display}, capture_output=True, text=True, timeout=LIMIT)
    return done.stdout.split()


def wait(condition, what):
    deadline = time.monotonic() + LIMIT
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            sys.exit(f'{what}: not within {LIMIT} s')
        time.sleep(0.1)


class Lines:
    """The program's standard output, line by line, as it comes."""

    def __init__(self, stream):
        self.stream = stream
        self.seen = []

    def until(self, start):
        deadline = time.monotonic() + LIMIT
        while time.monotonic() < deadline:
            line = self.stream.readline()
            if not line:
                break
            self.seen.append(line.rstrip('\n'))
            if line.startswith(start):
                return line.rstrip('\n')
        sys.exit(f'no line beginning {start!r}; the program said: {self.seen}')


def main():
    os.makedirs(scratch, exist_ok=True)
    server, display = start_x()
    env = {k: v for k, v in os.environ.items() if k not in ('QT_QPA_PLATFORM', 'WAYLAND_DISPLAY')}
    env.update({'DISPLAY': display, 'CANTAVO_XVFB_VERSE': '1', 'XDG_RUNTIME_DIR': scratch,
                'LSAN_OPTIONS': 'suppressions=' + suppressions})
    app = subprocess.Popen([program, '--gtest_filter=XvfbVerseWindow.*'], env=env, stdin=subprocess.PIPE,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, bufsize=1)
    lines = Lines(app.stdout)
    try:
        lines.until('ready')
        main_window = tool(display, 'xdotool', 'search', '--sync', '--onlyvisible', '--name', '^Cantavo$').split()[0]
        tool(display, 'xdotool', 'windowfocus', '--sync', main_window)
        app.stdin.write('show\n')
        app.stdin.flush()
        shown = lines.until('shown on ')
        if shown.endswith('(none)'):
            sys.exit('the verse found no display')
        verse = wait(lambda: [w for w in visible(display, 'Bible Verse') if geometry(display, w) == SCREEN],
                     'the verse window covering the screen')[0]
        print('verse window at', geometry(display, verse))
        hints = tool(display, 'xprop', '-id', verse, 'WM_HINTS')
        if 'Client accepts input or input focus: False' not in hints:
            sys.exit(f'the verse window asks for the keyboard: {hints}')
        focus = tool(display, 'xdotool', 'getwindowfocus').strip()
        if focus == verse:
            sys.exit('the verse window took the keyboard')
        print('keyboard still with', focus, '(main window', main_window + ')')
        if picture:
            subprocess.run(['ffmpeg', '-nostdin', '-v', 'error', '-y', '-f', 'x11grab', '-video_size', '1600x1000',
                            '-i', display, '-frames:v', '1', picture], check=True, timeout=LIMIT)
        # A click over the verse where the main window lies beneath reaches the main window.
        tool(display, 'xdotool', 'mousemove', '400', '300', 'click', '1')
        print(lines.until('main clicked at '))
        app.stdin.write('hide\n')
        app.stdin.flush()
        lines.until('hidden')
        wait(lambda: not visible(display, 'Bible Verse'), 'the verse window gone')
        out, err = app.communicate(timeout=LIMIT)  # closes its input: the program ends
    finally:
        if app.poll() is None:
            app.kill()
            app.wait()
        server.terminate()
        server.wait()
    if app.returncode != 0:
        sys.exit(f'exit status {app.returncode}\n{out}\n{err}')
    logged = [line for line in lines.seen + out.splitlines() if line.startswith('log: ')]
    if logged:
        sys.exit(f'the verse display wrote to the log: {logged}')


main()
