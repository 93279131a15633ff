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
import os
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xvfb_app import LIMIT, Run, app_log, main_window, prepare_home, wait_for, xdotool  # noqa: E402
from screen_words import click, find, look, text_of  # noqa: E402

arguments = sys.argv[1:]
picture = arguments[arguments.index('--picture') + 1]
del arguments[arguments.index('--picture'):arguments.index('--picture') + 2]
program, scratch, suppressions, *speech_files = arguments
if not speech_files:
    sys.exit('no speech files given')
# The screen as it is, and then with its faded and coloured texts made black.
READINGS = ('colour', 'dark')


def phrases(found, wanted=('Have the speaker talk normally', 'Stop Check', 'Choose Input 2 under Audio Input',
                           'Input 1 is silent')):
    """Which of the phrases this test looks for the words read hold."""
    text = text_of(found)
    return {phrase for phrase in wanted if phrase in text}


def button(found, first, second):
    """The centre of a button read as two words side by side on one line ("Check" "Sound")."""
    return find(found, lambda w: True, first, second)


def gauge_levels(found):
    """The levels the gauges show ("-23 dB · In range"), as read."""
    advice = r'(No signal|In range|Clipping|Lower about|Raise about)'
    return {int(m.group(1)) for m in re.finditer(r'(-?\d+) ?dB \S ' + advice, text_of(found))}


def main():
    shutil.rmtree(scratch, ignore_errors=True)
    home = prepare_home(os.path.join(scratch, 'home'))
    speech = os.path.join(scratch, 'speech.wav')
    # The recorded sermon: the utterances one after another, four times over (long enough to outlast
    # the reading of the screen on a loaded machine).
    subprocess.run(['sox', *speech_files, '-e', 'floating-point', '-b', '32', speech, 'repeat', '3'],
                   check=True, timeout=LIMIT)
    # The same on the second input only, the first one silent.
    second_only = os.path.join(scratch, 'second-only.wav')
    subprocess.run(['sox', speech, second_only, 'remix', '0', '1'], check=True, timeout=LIMIT)
    with Run(program, scratch, home, suppressions, source='desk', description='Desk Interface') as run:
        display, pulse = run.display, run.pulse
        run.start()
        xdotool(display, 'windowfocus', '--sync', main_window(display))
        shot = os.path.join(scratch, 'shot.png')

        def check_sound_button():
            found = look(display, shot, readings=READINGS, enough=lambda found: button(found, 'Check', 'Sound'))
            return button(found, 'Check', 'Sound')
        click(display, wait_for('the Check Sound button', check_sound_button))

        # The guide and the button's new text are drawn one after the other, and a picture taken
        # between them (a loaded machine draws slowly) shows one without the other: the screen is
        # looked at until it shows both.
        guide = {'Have the speaker talk normally', 'Stop Check'}

        def guide_shown():
            found = look(display, shot, readings=READINGS, enough=lambda found: guide <= phrases(found))
            read.append(text_of(found))
            return found if guide <= phrases(found) else None
        read = []
        wait_for('the guided sound check and the button reading "Stop Check"', guide_shown, 30,
                 lambda: 'read on the screen: ' + read[-1])

        # Sound on the second input only: the input warning bar says at once that the captions'
        # input is silent.
        pulse.start_playing(second_only)

        bar = {'Choose Input 2 under Audio Input', 'Input 1 is silent'}

        def silent_input_bar():
            found = look(display, shot, readings=READINGS, enough=lambda found: bar <= phrases(found))
            read.append(text_of(found))
            return found if bar <= phrases(found) else None
        read = []
        wait_for('the silent-input warning bar naming the silent input', silent_input_bar, 60,
                 lambda: 'read on the screen: ' + read[-1])
        os.makedirs(os.path.dirname(picture), exist_ok=True)
        shutil.copy(shot, os.path.splitext(picture)[0] + '-silent-input.png')
        pulse.stop_playing()

        pulse.start_playing(speech)
        # The levels shown while the speech plays (above -60 dB: speech, not the silence before it).
        levels = set()
        for i in range(12):
            time.sleep(1)
            found = look(display, shot, readings=READINGS)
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
            found = look(display, shot, readings=READINGS, enough=lambda found: button(found, 'Stop', 'Check'))
            return button(found, 'Stop', 'Check')
        click(display, wait_for('the Stop Check button', stop_check_button))
        wait_for('the captions in place of the guide', check_sound_button)

        xdotool(display, 'key', '--clearmodifiers', 'ctrl+q')
        run.ended()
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
