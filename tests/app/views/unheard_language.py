#!/usr/bin/python3
"""A spoken language this computer cannot recognize, in the real program: on a private X server and
a private PulseAudio server, started with "--input mic --from ko --to en --autostart" in a home of
its own (the privacy agreement accepted), where the only recognizer hears English. The start the
launch options ask for is refused: the status bar shows the recognizer's reason, and no session
log is opened. Start (clicked with xdotool) then asks for the spoken language offering English and
Auto-detect only, under the same reason; "Change to English and start" starts an English session.
SIGTERM ends the program with status 0, and its logs hold the refusal and the English session.

Usage: unheard_language.py <cantavo> <scratch folder> <LeakSanitizer suppressions> <picture>

The window is read with tesseract; the pictures are saved beside <picture> (the refusal) and as
<picture stem>-confirmation.png (the sheet). Every process started here is ended by its pid.
"""
import csv
import io
import json
import os
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from live_captions import PRIVACY_VERSION, read_logs, session_lines, session_logs  # noqa: E402
from xvfb_app import LIMIT, app_log, end_all, environment, start_x, xdotool  # noqa: E402
from pulse_server import Pulse  # noqa: E402

REASON = ('Korean speech cannot be recognized on this computer: no Korean speech recognition engine is installed '
          '(the engine here recognizes English only).')


def screenshot(display, path):
    subprocess.run(['ffmpeg', '-nostdin', '-v', 'error', '-y', '-f', 'x11grab', '-video_size', '1600x1000',
                    '-i', display, '-frames:v', '1', path], check=True, timeout=LIMIT)


def words(path):
    """The words tesseract reads on a picture scaled up twice, with their boxes in screen pixels: read
    once as it is, then once with every lighter pixel made black on white (the status bar's coloured
    text on its dark ground reads then)."""
    found = []
    for name, extra in (('plain', ''), ('light', ",format=gray,lutyuv=y='if(gt(val,80),0,255)'")):
        big = f'{path}.{name}.png'
        subprocess.run(['ffmpeg', '-nostdin', '-v', 'error', '-y', '-i', path, '-vf',
                        'scale=iw*2:ih*2:flags=lanczos' + extra, big], check=True, timeout=LIMIT)
        # One thread: tesseract's thread pool crawls on a loaded machine.
        tsv = subprocess.run(['tesseract', big, '-', '--psm', '11', 'tsv'], capture_output=True, text=True,
                             env={**os.environ, 'OMP_THREAD_LIMIT': '1'}, timeout=LIMIT, check=True).stdout
        for row in csv.DictReader(io.StringIO(tsv), delimiter='\t', quoting=csv.QUOTE_NONE):
            text = (row.get('text') or '').strip()
            if text and float(row.get('conf') or -1) >= 0:
                found.append({'text': text, 'x': int(row['left']) // 2, 'y': int(row['top']) // 2,
                              'w': int(row['width']) // 2, 'h': int(row['height']) // 2})
    return found


def read_line(path, x, y, w, h):
    """The one line of light text on a coloured ground in a part of a picture."""
    part = path + '.line.png'
    subprocess.run(['ffmpeg', '-nostdin', '-v', 'error', '-y', '-i', path, '-vf',
                    f'crop={w}:{h}:{x}:{y},scale=iw*3:ih*3:flags=lanczos,format=gray,negate', part],
                   check=True, timeout=LIMIT)
    return subprocess.run(['tesseract', part, '-', '--psm', '7'], capture_output=True, text=True,
                          env={**os.environ, 'OMP_THREAD_LIMIT': '1'}, timeout=LIMIT, check=True).stdout.strip()


def text_of(found):
    return ' '.join(w['text'] for w in found)


def words_centre(found, first, second):
    """The centre of two words side by side on one line."""
    for a in found:
        if a['text'] != first:
            continue
        for b in found:
            if b['text'] == second and abs(b['y'] - a['y']) <= 6 and 0 < b['x'] - (a['x'] + a['w']) <= 30:
                return (a['x'] + b['x'] + b['w']) // 2, a['y'] + max(a['h'], b['h']) // 2
    return None


def click(display, x, y):
    """A click at a place of the screen; the pointer then moves off the window, so that it covers
    no text."""
    xdotool(display, 'mousemove', '--sync', str(x), str(y))
    xdotool(display, 'click', '1')
    xdotool(display, 'mousemove', '--sync', '1590', '990')


def wait_for(what, condition, seconds=LIMIT):
    deadline = time.monotonic() + seconds
    while True:
        result = condition()
        if result:
            return result
        if time.monotonic() > deadline:
            sys.exit('gave up waiting for ' + what)
        time.sleep(0.5)


def main():
    program, scratch, suppressions, picture = sys.argv[1:5]
    shutil.rmtree(scratch, ignore_errors=True)
    home = os.path.join(scratch, 'home')
    os.makedirs(os.path.join(home, '.config/Cantavo'))
    with open(os.path.join(home, '.config/Cantavo/settings.json'), 'w') as out:
        json.dump({'privacyPolicyAccepted': PRIVACY_VERSION}, out)
    os.makedirs(os.path.dirname(os.path.abspath(picture)), exist_ok=True)
    confirmation_picture = os.path.splitext(picture)[0] + '-confirmation.png'
    shot = os.path.join(scratch, 'shot.png')

    pulse = Pulse(os.path.join(scratch, 'pulse'))
    server, display = start_x()
    app = None
    output = os.path.join(scratch, 'cantavo.log')
    try:
        env = environment(display, home, suppressions)
        env['PULSE_SERVER'] = pulse.env['PULSE_SERVER']
        # No OpenGL: Mesa's name table, unloaded at exit, would count as a leak (see live_captions.py).
        env['QT_XCB_GL_INTEGRATION'] = 'none'
        with open(output, 'w') as app_output:
            app = subprocess.Popen([program, '--input', 'mic', '--from', 'ko', '--to', 'en', '--autostart'],
                                   env=env, stdout=app_output, stderr=app_output)
        window = xdotool(display, 'search', '--sync', '--onlyvisible', '--name', ' pack ').split()[0]
        xdotool(display, 'windowsize', '--sync', window, '1500', '950')

        # The start the launch options ask for once the engines are ready is refused with the reason.
        def refused():
            screenshot(display, shot)
            found = words(shot)
            return found if 'Korean speech cannot be recognized' in text_of(found) else None
        found = wait_for('the refusal in the status bar', refused, LIMIT * 2)
        shutil.copy(shot, picture)
        # The Start button sits under Check Sound; its white label on blue is read on its own.
        check = words_centre(found, 'Check', 'Sound')
        if not check:
            sys.exit('the Check Sound button is not found: ' + text_of(found))
        start = (check[0], check[1] + 40)
        label = read_line(shot, 10, start[1] - 22, 270, 44)
        if 'Start' not in label:
            sys.exit(f'the button under Check Sound reads {label!r}, not Start')
        if session_logs(home):
            sys.exit('a session log was opened for the refused start:\n' + read_logs(home))

        # Start asks for the spoken language: only those the recognizer hears are offered.
        click(display, *start)

        def sheet():
            screenshot(display, shot)
            found = words(shot)
            return found if 'Is this sermon' in text_of(found) else None
        found = wait_for('the spoken-language confirmation', sheet)
        shutil.copy(shot, confirmation_picture)
        text = text_of(found)
        print('read on the sheet: ' + text)
        for offered in ('Change to Auto-detect and start', 'Change to English and start'):
            if offered not in text:
                sys.exit(f'"{offered}" is not offered: ' + text)
        for missing in ('Yes, start as', 'Change to Korean', 'English + Korean'):
            if missing in text:
                sys.exit(f'"{missing}" is offered though no recognizer here hears Korean: ' + text)
        english = words_centre(found, 'English', 'and')
        if not english:
            sys.exit('the "Change to English and start" button is not found: ' + text)
        click(display, *english)

        def started():
            lines = session_lines(home)
            return lines if any('Pipeline started: source=en-US' in line for line in lines) else None
        lines = wait_for('the English session to start', started)
        app.send_signal(signal.SIGTERM)
        app.wait(timeout=LIMIT)
        if app.returncode != 0:
            with open(output, encoding='utf-8', errors='replace') as f:
                sys.exit(f'exit status {app.returncode}; its output:\n{f.read()}')
    finally:
        end_all(app, server, pulse)

    if 'From: en-US  To: ko' not in lines:
        sys.exit('the session log does not say it captions English to Korean:\n' + '\n'.join(lines))
    refusal = 'Status: ' + REASON
    if not any(line.endswith(refusal) for line in app_log(home) + session_lines(home)):
        sys.exit(f'no log holds "{refusal}":\n' + read_logs(home))
    print('the Korean start was refused with its reason; the English one started')


if __name__ == '__main__':
    main()
