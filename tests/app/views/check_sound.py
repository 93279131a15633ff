#!/usr/bin/python3
"""The real program's Check Sound on a private X server and a private PulseAudio server: speech made
with sox plays into a null sink whose monitor a remapped source offers as the default input. The
Check Sound button, found on the screen by its text, is clicked with xdotool. Speech on the second
input only raises the input warning bar's silent-input text; speech on both then moves the level of
the guided sound check that takes the place of the captions; a second click stops it, and the app
log written at quit holds the warning's and the "Check Sound stopped: " lines.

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
from xvfb_app import LIMIT, app_log, end_all, environment, start_x, xdotool  # noqa: E402
from pulse_server import Pulse  # noqa: E402

arguments = sys.argv[1:]
picture = arguments[arguments.index('--picture') + 1]
del arguments[arguments.index('--picture'):arguments.index('--picture') + 2]
program, scratch, suppressions, *speech_files = arguments
if not speech_files:
    sys.exit('no speech files given')

def screenshot(display, path):
    subprocess.run(['ffmpeg', '-nostdin', '-v', 'error', '-y', '-f', 'x11grab', '-video_size', '1600x1000',
                    '-i', display, '-frames:v', '1', path], check=True, timeout=LIMIT)


def words(path, enough=None):
    """The words tesseract reads on a picture, with their boxes: read once as it is and, unless
    `enough` of the words read so far already holds, once more with every darker pixel made black
    (the faded and coloured texts read then), both scaled up twice first. Each reading takes
    seconds, many more on a loaded machine: the second is made only when it is needed."""
    found = []
    for name, extra in (('plain', ''), ('dark', ",format=gray,lutyuv=y='if(lt(val,215),0,255)'")):
        if found and enough and enough(found):
            break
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


def phrases(found, wanted=('Have the speaker talk normally', 'Stop Check', 'Choose Input 2 under Audio Input',
                           'Input 1 is silent')):
    """Which of the phrases this test looks for the words read hold."""
    text = text_of(found)
    return {phrase for phrase in wanted if phrase in text}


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


def wait_for(what, condition, seconds=LIMIT, last_read=lambda: ''):
    """Looks at the screen until `condition` holds. The time allowed runs until a look begins, not
    until its reading ends: a look begun in time, and the first one begun after it, each count,
    however long tesseract takes to read them. On giving up, says what the last look read."""
    deadline = time.monotonic() + seconds
    while True:
        late = time.monotonic() > deadline
        result = condition()
        if result:
            return result
        if late:
            sys.exit(f'gave up waiting for {what}; read on the screen: {last_read()}')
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
    # The same on the second input only, the first one silent.
    second_only = os.path.join(scratch, 'second-only.wav')
    subprocess.run(['sox', speech, second_only, 'remix', '0', '1'], check=True, timeout=LIMIT)
    pulse = Pulse(os.path.join(scratch, 'pulse'), source='desk', description='Desk Interface')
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
            return button_centre(words(shot, lambda found: button_centre(found, 'Check', 'Sound')), 'Check', 'Sound')
        x, y = wait_for('the Check Sound button', check_sound_button)
        click(display, x, y)

        # The guide and the button's new text are drawn one after the other, and a picture taken
        # between them (a loaded machine draws slowly) shows one without the other: the screen is
        # looked at until it shows both.
        guide = {'Have the speaker talk normally', 'Stop Check'}

        def guide_shown():
            screenshot(display, shot)
            found = words(shot, lambda found: guide <= phrases(found))
            read.append(text_of(found))
            return found if guide <= phrases(found) else None
        read = []
        wait_for('the guided sound check and the button reading "Stop Check"', guide_shown, 30, lambda: read[-1])

        # Sound on the second input only: the input warning bar says at once that the captions'
        # input is silent.
        pulse.start_playing(second_only)

        bar = {'Choose Input 2 under Audio Input', 'Input 1 is silent'}

        def silent_input_bar():
            screenshot(display, shot)
            found = words(shot, lambda found: bar <= phrases(found))
            read.append(text_of(found))
            return found if bar <= phrases(found) else None
        read = []
        wait_for('the silent-input warning bar naming the silent input', silent_input_bar, 60, lambda: read[-1])
        os.makedirs(os.path.dirname(picture), exist_ok=True)
        shutil.copy(shot, os.path.splitext(picture)[0] + '-silent-input.png')
        pulse.stop_playing()

        pulse.start_playing(speech)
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

        # The verdict logged at the stop is of the last seconds heard: the speech starts over, so
        # that it still plays when the click comes however slowly the screen was read till now.
        pulse.stop_playing()
        pulse.start_playing(speech)

        # The same button, now reading "Stop Check" (the notices under it may have moved it).
        def stop_check_button():
            screenshot(display, shot)
            return button_centre(words(shot, lambda found: button_centre(found, 'Stop', 'Check')), 'Stop', 'Check')
        click(display, *wait_for('the Stop Check button', stop_check_button))
        wait_for('the captions in place of the guide', check_sound_button)

        xdotool(display, 'key', '--clearmodifiers', 'ctrl+q')
        out, err = app.communicate(timeout=LIMIT)
        if app.returncode != 0:
            sys.exit(f'exit status {app.returncode}\n{err}')
    finally:
        end_all(app, server, pulse)
    lines = app_log(home)
    opened = [line for line in lines if line.startswith('Check Sound: Desk Interface sends ')]
    stopped = [line for line in lines if line.startswith('Check Sound stopped: ')]
    if len(opened) != 1 or len(stopped) != 1:
        sys.exit('the app log lacks one opening and one closing line of Check Sound:\n' + '\n'.join(lines))
    bar = 'Input warning: Check Sound: Input 1 is silent, Input 2 has sound; bar shown'
    if bar not in lines:
        sys.exit(f'the app log lacks "{bar}":\n' + '\n'.join(lines))
    if not re.match(r'Check Sound stopped: (good|fair|poor)', stopped[0]):
        sys.exit('Check Sound stopped without a verdict on speech: ' + stopped[0])
    print(opened[0])
    print(stopped[0])


main()
