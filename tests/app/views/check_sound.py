#!/usr/bin/python3
"""The real program's Check Sound on a private X server and a private PulseAudio server: speech made
with sox plays into a null sink whose monitor a remapped source offers as the default input. The
Check Sound button, found on the screen by its text, is clicked with xdotool; the guided sound check
takes the place of the captions and its level moves while the speech plays; a second click stops it,
and the app log written at quit holds the "Check Sound stopped: " line.

Usage: check_sound.py <cantavo> <scratch folder> <LeakSanitizer suppressions> <speech wav>... --picture <png>

Texts on the screen are read with tesseract. Every process started here is ended by its pid.
"""
import csv
import io
import os
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xvfb_app import LIMIT, app_log, environment, start_x, xdotool  # noqa: E402

arguments = sys.argv[1:]
picture = arguments[arguments.index('--picture') + 1]
del arguments[arguments.index('--picture'):arguments.index('--picture') + 2]
program, scratch, suppressions, *speech_files = arguments
if not speech_files:
    sys.exit('no speech files given')

SINK = 'tone'
INPUT = 'desk'


class Pulse:
    """A PulseAudio daemon of the test's own: a null sink as the default output, and a source
    remapped from its monitor as the default input (an input device as the server lists one)."""

    def __init__(self, folder):
        self.runtime = os.path.join(folder, 'pulse')
        os.makedirs(self.runtime, mode=0o700)
        self.socket = os.path.join(self.runtime, 'native')
        script = os.path.join(folder, 'server.pa')
        with open(script, 'w', encoding='utf-8') as f:
            f.write(f'load-module module-native-protocol-unix auth-anonymous=1 socket={self.socket}\n'
                    f'load-module module-null-sink sink_name={SINK} rate=48000 channels=2 format=float32le '
                    "sink_properties='device.description=\"Test Output\"'\n"
                    f'set-default-sink {SINK}\n'
                    f'load-module module-remap-source source_name={INPUT} master={SINK}.monitor channels=2 '
                    "source_properties='device.description=\"Desk Interface\" device.bus=usb'\n"
                    f'set-default-source {INPUT}\n')
        self.env = {'PULSE_SERVER': 'unix:' + self.socket, 'XDG_RUNTIME_DIR': self.runtime,
                    'PULSE_RUNTIME_PATH': self.runtime, 'PULSE_STATE_PATH': os.path.join(folder, 'pulse-state'),
                    'HOME': folder, 'PATH': os.environ.get('PATH', '/usr/bin:/bin'), 'LANG': 'C'}
        self.log = open(os.path.join(folder, 'pulse.log'), 'w', encoding='utf-8')
        self.daemon = subprocess.Popen(
            ['pulseaudio', '--daemonize=no', '--system=false', '--disallow-exit', '--exit-idle-time=-1',
             '--use-pid-file=no', '--high-priority=no', '--realtime=no', '--disable-shm=yes', '--log-target=stderr',
             '-n', '-F', script], env=self.env, stdout=self.log, stderr=subprocess.STDOUT)
        self.keeper = None
        deadline = time.monotonic() + LIMIT
        while self.tool('pactl', 'info').returncode != 0:
            if self.daemon.poll() is not None or time.monotonic() > deadline:
                sys.exit('pulseaudio did not start; see ' + self.log.name)
            time.sleep(0.1)
        # A null sink with no listener renders in blocks of 2 s: one steady listener keeps them short.
        self.keeper = subprocess.Popen(['parec', '--latency-msec=10', f'--device={SINK}.monitor', '--raw',
                                        '--format=float32le', '--client-name=keeps the sink busy'],
                                       env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        while 'keeps the sink busy' not in self.tool('pactl', 'list', 'source-outputs').stdout:
            if time.monotonic() > deadline:
                sys.exit('the sink listener did not start')
            time.sleep(0.1)
        self.tool('pactl', 'suspend-sink', SINK, '1', check=True)
        self.tool('pactl', 'suspend-sink', SINK, '0', check=True)

    def tool(self, *argv, check=False):
        return subprocess.run(list(argv), env=self.env, capture_output=True, text=True, timeout=LIMIT, check=check)

    def play(self, wav):
        """Plays a file into the sink from the server's sample cache (no player process to starve)."""
        self.tool('pactl', 'upload-sample', wav, 'speech', check=True)
        self.tool('pactl', 'play-sample', 'speech', SINK, check=True)

    def end(self):
        for process in (self.keeper, self.daemon):
            if process and process.poll() is None:
                process.kill()
                process.wait()
        self.log.close()


def screenshot(display, path):
    subprocess.run(['ffmpeg', '-nostdin', '-v', 'error', '-y', '-f', 'x11grab', '-video_size', '1600x1000',
                    '-i', display, '-frames:v', '1', path], check=True, timeout=LIMIT)


def words(path):
    """The words tesseract reads on a picture, with their boxes: read once as it is and once with
    every darker pixel made black (the faded and coloured texts read then), both scaled up twice
    first."""
    found = []
    for name, extra in (('plain', ''), ('dark', ",format=gray,lutyuv=y='if(lt(val,215),0,255)'")):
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


def text_of(found):
    return ' '.join(w['text'] for w in found)


def button_centre(found, first, second):
    """The centre of two words side by side on one line ("Check" "Sound")."""
    for a in found:
        if a['text'] != first:
            continue
        for b in found:
            if b['text'] == second and abs(b['y'] - a['y']) <= 6 and 0 < b['x'] - (a['x'] + a['w']) <= 30:
                return (a['x'] + b['x'] + b['w']) // 2, (a['y'] + max(a['h'], b['h']) // 2)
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


def gauge_levels(found):
    """The levels the gauges show ("-23 dB · In range"), as read."""
    advice = r'(No signal|In range|Clipping|Lower about|Raise about)'
    return {int(m.group(1)) for m in re.finditer(r'(-?\d+) ?dB \S ' + advice, text_of(found))}


def main():
    shutil.rmtree(scratch, ignore_errors=True)
    home = os.path.join(scratch, 'home')
    os.makedirs(home)
    speech = os.path.join(scratch, 'speech.wav')
    # The recorded sermon: the utterances one after another, four times over (long enough to outlast
    # the reading of the screen on a loaded machine).
    subprocess.run(['sox', *speech_files, '-e', 'floating-point', '-b', '32', speech, 'repeat', '3'],
                   check=True, timeout=LIMIT)
    pulse = Pulse(scratch)
    server, display = start_x()
    app = None
    try:
        env = environment(display, home, suppressions)
        env['PULSE_SERVER'] = pulse.env['PULSE_SERVER']
        # No OpenGL: Mesa's software renderer, unloaded at exit, would leave its name table to the
        # leak checker, and nothing here draws with it.
        env['QT_XCB_GL_INTEGRATION'] = 'none'
        app = subprocess.Popen([program], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        window = xdotool(display, 'search', '--sync', '--onlyvisible', '--name', ' pack ').split()[0]
        xdotool(display, 'windowfocus', '--sync', window)
        shot = os.path.join(scratch, 'shot.png')

        def check_sound_button():
            screenshot(display, shot)
            return button_centre(words(shot), 'Check', 'Sound')
        x, y = wait_for('the Check Sound button', check_sound_button)
        click(display, x, y)

        def guide_shown():
            screenshot(display, shot)
            found = words(shot)
            return found if 'Have the speaker talk normally' in text_of(found) else None
        found = wait_for('the guided sound check', guide_shown, 30)
        if 'Stop Check' not in text_of(found):
            sys.exit('the button does not read "Stop Check" while Check Sound listens: ' + text_of(found))

        pulse.play(speech)
        # The levels shown while the speech plays (above -60 dB: speech, not the silence before it).
        levels = set()
        for i in range(12):
            time.sleep(1)
            screenshot(display, shot)
            found = words(shot)
            shown = {level for level in gauge_levels(found) if level >= -60}
            print(f'shot {i}: levels {sorted(shown)}')
            levels |= shown
            if len(levels) >= 2 and re.search(r'Sound (good|fair|poor)', text_of(found)):
                break
        os.makedirs(os.path.dirname(picture), exist_ok=True)
        shutil.copy(shot, picture)
        text = text_of(found)
        print('read on the screen: ' + text)
        if len(levels) < 2:
            sys.exit(f'the level did not move while the speech played: {sorted(levels)}')
        for expected in ('Sound check', 'Measure', 'Target', 'What to do'):
            if expected not in text:
                sys.exit(f'"{expected}" is not on the screen: ' + text)
        if 'Next:' not in text and 'Ready for captions' not in text:
            sys.exit('the guide shows neither a next step nor "Ready for captions": ' + text)
        if not re.search(r'Sound (good|fair|poor)', text):
            sys.exit('the sound check read-out beside the level bars shows no verdict: ' + text)

        # The same button, now reading "Stop Check" (the notices under it may have moved it).
        def stop_check_button():
            screenshot(display, shot)
            return button_centre(words(shot), 'Stop', 'Check')
        click(display, *wait_for('the Stop Check button', stop_check_button))
        wait_for('the captions in place of the guide', check_sound_button)

        xdotool(display, 'key', '--clearmodifiers', 'ctrl+q')
        out, err = app.communicate(timeout=LIMIT)
        if app.returncode != 0:
            sys.exit(f'exit status {app.returncode}\n{err}')
    finally:
        if app and app.poll() is None:
            app.kill()
            app.wait()
        server.terminate()
        server.wait()
        pulse.end()
    lines = app_log(home)
    opened = [line for line in lines if line.startswith('Check Sound: Desk Interface sends ')]
    stopped = [line for line in lines if line.startswith('Check Sound stopped: ')]
    if len(opened) != 1 or len(stopped) != 1:
        sys.exit('the app log lacks one opening and one closing line of Check Sound:\n' + '\n'.join(lines))
    if not re.match(r'Check Sound stopped: (good|fair|poor)', stopped[0]):
        sys.exit('Check Sound stopped without a verdict on speech: ' + stopped[0])
    print(opened[0])
    print(stopped[0])


main()
