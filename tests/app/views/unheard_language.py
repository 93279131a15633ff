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
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xvfb_app import (LIMIT, WINDOW_SIZE, Run, app_log, main_window, prepare_home, read_logs,  # noqa: E402
                      session_lines, session_logs, wait_for, wait_for_session)
from screen_words import click, find, line_at, look, text_of  # noqa: E402

REASON = ('Korean speech cannot be recognized on this computer: no Korean speech recognition engine is installed '
          '(the engine here recognizes English only).')
# The window's texts, and the status bar's coloured text on its dark ground.
READINGS = ('colour', 'light')


def main():
    program, scratch, suppressions, picture = sys.argv[1:5]
    shutil.rmtree(scratch, ignore_errors=True)
    home = prepare_home(os.path.join(scratch, 'home'))
    os.makedirs(os.path.dirname(os.path.abspath(picture)), exist_ok=True)
    confirmation_picture = os.path.splitext(picture)[0] + '-confirmation.png'
    shot = os.path.join(scratch, 'shot.png')

    with Run(program, scratch, home, suppressions) as run:
        run.start('--input', 'mic', '--from', 'ko', '--to', 'en', '--autostart')
        main_window(run.display, WINDOW_SIZE)

        # The start the launch options ask for once the engines are ready is refused with the reason.
        def refused():
            found = look(run.display, shot, readings=READINGS)
            return found if 'Korean speech cannot be recognized' in text_of(found) else None
        found = wait_for('the refusal in the status bar', refused, LIMIT * 2)
        shutil.copy(shot, picture)
        # The Start button sits under Check Sound; its white label on blue is read on its own.
        check = find(found, lambda w: True, 'Check', 'Sound')
        if not check:
            sys.exit('the Check Sound button is not found: ' + text_of(found))
        start = (check[0], check[1] + 40)
        label = line_at(shot, (10, start[1] - 22, 270, 44), light_on_dark=True)
        if 'Start' not in label:
            sys.exit(f'the button under Check Sound reads {label!r}, not Start')
        if session_logs(home):
            sys.exit('a session log was opened for the refused start:\n' + read_logs(home))

        # Start asks for the spoken language: only those the recognizer hears are offered.
        click(run.display, start)

        def sheet():
            found = look(run.display, shot, readings=READINGS)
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
        english = find(found, lambda w: True, 'English', 'and')
        if not english:
            sys.exit('the "Change to English and start" button is not found: ' + text)
        click(run.display, english)
        lines = wait_for_session(home, 'Pipeline started: source=en-US', LIMIT, 'the English session to start')
        run.terminate()

    if 'From: en-US  To: ko' not in lines:
        sys.exit('the session log does not say it captions English to Korean:\n' + '\n'.join(lines))
    refusal = 'Status: ' + REASON
    if not any(line.endswith(refusal) for line in app_log(home) + session_lines(home)):
        sys.exit(f'no log holds "{refusal}":\n' + read_logs(home))
    print('the Korean start was refused with its reason; the English one started')


if __name__ == '__main__':
    main()
