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
import os
import shutil
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xvfb_app import (LIMIT, WINDOW_SIZE, Run, librivox, main_window, prepare_home, press, read_logs,  # noqa: E402
                      saved_subtitles, session_lines, translations_settled, wait_for, wait_for_session, xdotool)
from screen_words import click, find, geometry, letters, look, screenshot, text_of, visible_windows, words  # noqa: E402

# Where the projector window is put: right of the sidebar, so that its panel stays in sight.
PROJECTOR_PLACE = (310, 270)


def translations(home):
    """The caption texts of the session's lines so far, in order."""
    return [line.split(' \u21d2 ', 1)[1] for line in session_lines(home) if ' \u21d2 ' in line]


def main():
    program, scratch, suppressions, picture = sys.argv[1:5]
    shutil.rmtree(scratch, ignore_errors=True)
    home = prepare_home(os.path.join(scratch, 'home'), saveSubtitles=True)
    os.makedirs(os.path.dirname(os.path.abspath(picture)), exist_ok=True)
    wavs = librivox(5)

    shot = os.path.join(scratch, 'screen.png')
    with Run(program, scratch, home, suppressions) as run:
        display = run.display
        run.start('--input', 'mic', '--from', 'en', '--to', 'es', '--autostart')
        main = main_window(display, WINDOW_SIZE)

        def seen():
            return look(display, shot)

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

        wait_for_session(home)
        for wav in wavs[:3]:
            run.pulse.play(wav)
        wait_for('the lines to be translated', lambda: translations_settled(home, 2), LIMIT,
                 lambda: read_logs(home))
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
        press(display, main, 'ctrl+shift+o')
        wait_for('the overlay to cover the screen',
                 lambda: any(geometry(display, w) == (0, 0, 1600, 1000)
                             for w in visible_windows(display, 'Subtitle Overlay')))
        before = len(translations(home))
        for wav in wavs[3:]:
            run.pulse.play(wav)
        wait_for('the next lines to be translated',
                 lambda: len(translations(home)) > before and translations_settled(home, before + 1), LIMIT,
                 lambda: read_logs(home))
        time.sleep(1)
        overlay_shot = os.path.join(scratch, 'overlay.png')
        screenshot(display, overlay_shot)
        shutil.copy(overlay_shot, os.path.join(os.path.dirname(os.path.abspath(picture)), 'xvfb-overlay-captions.png'))
        on_overlay = words(overlay_shot, light_on_dark=True)
        later = ' '.join(translations(home)[before:])
        run.terminate()

    captions = ' '.join(s.content for s in saved_subtitles(home)[1])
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
