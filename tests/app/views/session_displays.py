#!/usr/bin/python3
"""The session log's line on the displays in the real program, on a private X server (one screen,
1600x1000) and a private sound server, started with "--input mic --from en --to es": the subtitle
overlay opened by Ctrl+Shift+O covers the screen, Escape leaves it in a window, which is moved
aside; the sidebar's "Projector…" opens the projector; Start asks which language is spoken, and
while it asks a double click covers the screen with the projector; Return in the question starts
captions. The session log then says where both windows are: the projector full screen, the overlay
in a window at the place it was moved to, on the one display. Escape gives the projector its window
back for the picture of the screen.

Usage: session_displays.py <cantavo> <scratch folder> <LeakSanitizer suppressions> <picture>

Every process started here is ended by its pid.
"""
import os
import re
import shutil
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xvfb_app import (WINDOW_SIZE, Run, main_window, prepare_home, press, session_lines, wait_for,  # noqa: E402
                      wait_for_session, xdotool)
from screen_words import click, find, geometry, look, screenshot, text_of, visible_windows, words  # noqa: E402

SCREEN = (0, 0, 1600, 1000)
# Where the overlay's window is put once it no longer covers the screen, clear of the sidebar.
OVERLAY_PLACE = (320, 270)
# Where the projector's window is put before it covers the screen: clear of the sidebar's buttons.
PROJECTOR_PLACE = (400, 100)


def window_at(display, title, place):
    """The window of that title when it is at `place` (x, y, width, height; a size of None is any)."""
    for window in visible_windows(display, title):
        g = geometry(display, window)
        if g and g[:2] == place[:2] and (place[2] is None or g[2:] == place[2:]):
            return window
    return None


def main():
    program, scratch, suppressions, picture = sys.argv[1:5]
    shutil.rmtree(scratch, ignore_errors=True)
    home = prepare_home(os.path.join(scratch, 'home'))
    os.makedirs(os.path.dirname(os.path.abspath(picture)), exist_ok=True)

    shot = os.path.join(scratch, 'screen.png')
    with Run(program, scratch, home, suppressions) as run:
        display = run.display
        run.start('--input', 'mic', '--from', 'en', '--to', 'es')
        main = main_window(display, WINDOW_SIZE)

        # The sidebar's buttons, read before any display window covers them. Start's white text on
        # blue does not read; it is the button below Check Sound.
        def check_sound_seen():
            found = look(display, shot)
            place = find(found, lambda w: w['x'] < 300, 'Check', 'Sound')
            return (found, place) if place else None
        found, check_sound = wait_for('the sidebar\'s buttons', check_sound_seen,
                                      explain=lambda: text_of(words(shot)))
        start = (check_sound[0], check_sound[1] + 40)
        projector_button = find(found, lambda w: w['x'] < 300 and w['text'].startswith('Projector') and
                                len(w['text']) > len('Projector'))
        if not projector_button:
            sys.exit('the sidebar shows no Projector… button:\n' + text_of(found))

        # The overlay covers the screen; Escape leaves it in a window, put aside.
        press(display, main, 'ctrl+shift+o')
        wait_for('the overlay to cover the screen', lambda: window_at(display, 'Subtitle Overlay', SCREEN))
        xdotool(display, 'key', '--clearmodifiers', 'Escape')
        overlay = wait_for('the overlay in a window', lambda: next(
            (w for w in visible_windows(display, 'Subtitle Overlay') if geometry(display, w) not in (None, SCREEN)),
            None))
        xdotool(display, 'windowmove', '--sync', overlay, *map(str, OVERLAY_PLACE))
        overlay_place = (*OVERLAY_PLACE, *geometry(display, overlay)[2:])

        # The projector opens in a window, put aside too.
        click(display, projector_button)
        projector = wait_for('the projector window', lambda: visible_windows(display, 'Projector'))[0]
        xdotool(display, 'windowmove', '--sync', projector, *map(str, PROJECTOR_PLACE))
        wait_for('the projector in its place', lambda: window_at(display, 'Projector', (*PROJECTOR_PLACE, None)))

        # Start asks which language is spoken; the engines may still be loading at first.
        def asking():
            click(display, start)
            return visible_windows(display, 'Start') or None
        question = wait_for('the question before Start', asking)[0]
        # A double click covers the screen with the projector, away from the question.
        place = geometry(display, projector)
        asked = geometry(display, question)
        x, y = place[0] + place[2] - 100, place[1] + place[3] - 100
        if asked[0] <= x < asked[0] + asked[2] and asked[1] <= y < asked[1] + asked[3]:
            sys.exit(f'the question {asked} is over the projector\'s corner {x},{y}')
        xdotool(display, 'windowraise', projector)
        xdotool(display, 'mousemove', '--sync', str(x), str(y))
        xdotool(display, 'click', '--repeat', '2', '1')
        wait_for('the projector to cover the screen', lambda: window_at(display, 'Projector', SCREEN))
        press(display, question, 'Return')
        wait_for_session(home)

        # The projector in a window again, for the picture.
        press(display, main, 'Escape')
        wait_for('the projector in a window again', lambda: window_at(display, 'Projector', (*PROJECTOR_PLACE, None)))
        time.sleep(1)  # the windows draw on their next turn
        screenshot(display, picture)
        run.terminate()

    def rect(r):
        return f'{r[0]},{r[1]} {r[2]}\u00d7{r[3]}'
    expected = (r'Displays: 1; projector display: Automatic; '
                rf'Projector full screen {rect(SCREEN)} on (\S+) {rect(SCREEN)}; '
                rf'Subtitle Overlay in a window, not full screen {rect(overlay_place)} on \1 {rect(SCREEN)}')
    lines = session_lines(home)
    said = [line for line in lines if 'Displays: ' in line]
    if len(said) != 1 or not re.fullmatch(r'\[[\d:.]+\] ' + expected, said[0]):
        sys.exit(f'the session log does not say where the display windows are; expected {expected}, found:\n' +
                 '\n'.join(said or lines))
    print(said[0])


if __name__ == '__main__':
    main()
