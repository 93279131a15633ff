#!/usr/bin/python3
"""The projector in the real program on a private X server and a private sound server, started with
"--input mic --from en --to es --autostart": the Window menu's "Projector" item opens the projector
window; the sidebar's "Projector & Display" panel closes it ("Close Projector") and opens it again
("Projector…"); recorded LibriVox speech played into the sound server then shows as Spanish caption
lines in the projector window, which tesseract reads in a picture of that window. The words read
are those of the session's SRT file, written when SIGTERM ends the program with status 0. The
subtitle overlay, opened by Ctrl+Shift+O over the screen, then shows the lines of the speech played
after it opened.

Usage: projector_window.py <cantavo> <scratch folder> <LeakSanitizer suppressions> <picture>

Every process started here is ended by its pid.
"""
import glob
import json
import os
import shutil
import signal
import subprocess
import sys
import time

import srt

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xvfb_app import LIMIT, end_all, environment, start_x, xdotool  # noqa: E402
from pulse_server import Pulse  # noqa: E402
from screen_words import (click, find, geometry, letters, screenshot, text_of, visible_windows,  # noqa: E402
                          words)

LIBRIVOX = '/usr/share/pocketsphinx/test/data/librivox'
PRIVACY_VERSION = '2026-12-08'
# Where the projector window is put: right of the sidebar, so that its panel stays in sight.
PROJECTOR_PLACE = (310, 270)


def wait_for(what, condition, seconds=LIMIT, explain=lambda: ''):
    """Polls `condition` until it answers something true; the program's own progress decides."""
    deadline = time.monotonic() + seconds
    while True:
        result = condition()
        if result:
            return result
        if time.monotonic() > deadline:
            sys.exit(f'gave up waiting for {what}\n{explain()}')
        time.sleep(0.5)


def session_lines(home):
    logs = [p for p in glob.glob(os.path.join(home, '.local/share/Cantavo/Logs/*.log'))
            if not p.endswith(' App.log')]
    if not logs:
        return []
    with open(logs[0], encoding='utf-8', errors='replace') as f:
        return f.read().splitlines()


def translations_settled(home, utterances):
    """At least `utterances` lines recognized, the pipeline hearing silence again, and every line
    recognized so far translated."""
    lines = session_lines(home)
    committed = sum('Utterance committed' in line for line in lines)
    translated = sum(' \u21d2 ' in line for line in lines)
    levels = [line for line in lines if 'Pipeline audio peak' in line]
    quiet = bool(levels) and ' speech 0% ' in levels[-1]
    return committed >= utterances and quiet and translated >= committed


def translations(home):
    """The caption texts of the session's lines so far, in order."""
    return [line.split(' \u21d2 ', 1)[1] for line in session_lines(home) if ' \u21d2 ' in line]


def main():
    program, scratch, suppressions, picture = sys.argv[1:5]
    shutil.rmtree(scratch, ignore_errors=True)
    home = os.path.join(scratch, 'home')
    os.makedirs(os.path.join(home, '.config/Cantavo'))
    with open(os.path.join(home, '.config/Cantavo/settings.json'), 'w') as out:
        json.dump({'privacyPolicyAccepted': PRIVACY_VERSION, 'saveSubtitles': True}, out)
    os.makedirs(os.path.dirname(os.path.abspath(picture)), exist_ok=True)
    wavs = sorted(glob.glob(os.path.join(LIBRIVOX, '*.wav')))
    if len(wavs) != 5:
        sys.exit(f'the LibriVox recordings of pocketsphinx-testdata are missing from {LIBRIVOX}')

    pulse = Pulse(os.path.join(scratch, 'pulse'))
    server, display = start_x()
    app = None
    shot = os.path.join(scratch, 'screen.png')
    output = os.path.join(scratch, 'cantavo.log')
    try:
        env = environment(display, home, suppressions)
        env['PULSE_SERVER'] = pulse.env['PULSE_SERVER']
        # No OpenGL: Mesa's software renderer, unloaded at exit, would leave its name table to the
        # leak checker, and nothing here draws with it.
        env['QT_XCB_GL_INTEGRATION'] = 'none'
        with open(output, 'w') as app_output:
            app = subprocess.Popen([program, '--input', 'mic', '--from', 'en', '--to', 'es', '--autostart'],
                                   env=env, stdout=app_output, stderr=app_output)
        main_window = xdotool(display, 'search', '--sync', '--onlyvisible', '--name', ' pack ').split()[0]
        xdotool(display, 'windowsize', '--sync', main_window, '1500', '950')

        def seen():
            screenshot(display, shot)
            return words(shot)

        def projector_open():
            return visible_windows(display, 'Projector')

        def put_aside():
            window = wait_for('the projector window', projector_open)[0]
            xdotool(display, 'windowmove', '--sync', window, *map(str, PROJECTOR_PLACE))
            return window

        # The Window menu, then its Projector item.
        click(display, wait_for('the Window menu', lambda: find(seen(), lambda w: w['text'] == 'Window'
                                                                 and w['y'] < 30)))
        click(display, wait_for('the Projector item of the Window menu',
                                lambda: find(seen(), lambda w: w['text'] == 'Projector' and w['y'] < 200)))
        put_aside()
        print('opened from the Window menu')

        # The panel says the projector is open; its Close Projector closes it.
        click(display, wait_for('Close Projector in the panel',
                                lambda: find(seen(), lambda w: w['x'] < 300, 'Close', 'Projector'),
                                explain=lambda: text_of(words(shot))))
        wait_for('the projector window to close', lambda: not projector_open())
        # And its Projector… opens it again.
        click(display, wait_for('Projector… in the panel',
                                lambda: find(seen(), lambda w: w['x'] < 300 and w['text'].startswith('Projector')
                                             and len(w['text']) > len('Projector')),
                                explain=lambda: text_of(words(shot))))
        window = put_aside()
        print('closed and opened again from the panel')

        wait_for('the session to start', lambda: any('Pipeline started' in line for line in session_lines(home)),
                 LIMIT * 2, lambda: '\n'.join(session_lines(home)))
        for wav in wavs[:3]:
            pulse.play(wav)
        wait_for('the lines to be translated', lambda: translations_settled(home, 2), LIMIT,
                 lambda: '\n'.join(session_lines(home)))
        # The projector draws what the controller has on its next turn.
        time.sleep(1)
        place = geometry(display, window)
        if place is None or place[2] < 480:
            sys.exit(f'the projector window is not on the screen: {place}')
        projector_shot = os.path.join(scratch, 'projector.png')
        screenshot(display, projector_shot, place)
        shutil.copy(projector_shot, picture)
        read = words(projector_shot, light_on_dark=True)

        # The overlay opened before the next lines are heard shows them as they come.
        xdotool(display, 'windowfocus', '--sync', main_window)
        xdotool(display, 'key', '--clearmodifiers', 'ctrl+shift+o')
        wait_for('the overlay to cover the screen',
                 lambda: any(geometry(display, w) == (0, 0, 1600, 1000)
                             for w in visible_windows(display, 'Subtitle Overlay')))
        before = len(translations(home))
        for wav in wavs[3:]:
            pulse.play(wav)
        wait_for('the next lines to be translated',
                 lambda: len(translations(home)) > before and translations_settled(home, before + 1), LIMIT,
                 lambda: '\n'.join(session_lines(home)))
        time.sleep(1)
        overlay_shot = os.path.join(scratch, 'overlay.png')
        screenshot(display, overlay_shot)
        shutil.copy(overlay_shot, os.path.join(os.path.dirname(os.path.abspath(picture)), 'xvfb-overlay-captions.png'))
        on_overlay = words(overlay_shot, light_on_dark=True)
        later = ' '.join(translations(home)[before:])
        app.send_signal(signal.SIGTERM)
        app.wait(timeout=LIMIT)
        if app.returncode != 0:
            with open(output, encoding='utf-8', errors='replace') as f:
                sys.exit(f'exit status {app.returncode}; its output:\n{f.read()}')
    finally:
        end_all(app, server, pulse)

    files = glob.glob(os.path.join(home, 'Documents/Cantavo/**/*.srt'), recursive=True)
    if len(files) != 1:
        sys.exit(f'expected one SRT file, found {files}')
    with open(files[0], encoding='utf-8') as f:
        captions = ' '.join(s.content for s in srt.parse(f.read()))
    caption_words = {w for w in letters(captions) if len(w) >= 5}
    shown = caption_words & set(letters(text_of(read)))
    if len(shown) < 3:
        sys.exit(f'tesseract read too few caption words in the projector window ({sorted(shown)}):\n'
                 f'{text_of(read)}\ncaptions: {captions}')
    print(f'the projector shows the captions; words read there: {sorted(shown)[:12]}')
    later_words = {w for w in letters(later) if len(w) >= 5}
    overlaid = later_words & set(letters(text_of(on_overlay)))
    if len(overlaid) < 2:
        sys.exit(f'tesseract read too few words of the later lines on the overlay ({sorted(overlaid)}):\n'
                 f'{text_of(on_overlay)}\nlater lines: {later}')
    print(f'the overlay shows the lines heard after it opened; words read there: {sorted(overlaid)[:12]}')


if __name__ == '__main__':
    main()
