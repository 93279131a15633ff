#!/usr/bin/python3
"""Worship mode in the real program on a private X server and a private sound server. The worship
panel that chooses a plan is not built yet, so the plan comes the one other way there is: the
crash-resume state of a session that ran worship mode with it (its process gone, its crash report
beside it), which the program opened by hand resumes: the microphone session starts again, worship starts by itself on the plan
and, with no runtime here for the enhanced engine, listens with the standard one (the session log
names it). The plan's lines, spoken by espeak-ng and played into the sound server,
are followed: the session folder's moves file holds the app's moves, none of them backwards, and
the projector window opened from the Window menu shows a lyric line, which tesseract reads.

Usage: worship_mode.py <cantavo> <scratch folder> <LeakSanitizer suppressions> <picture>

Every process started here is ended by its pid.
"""
import json
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xvfb_app import LIMIT, Run, prepare_home, read_logs, session_lines, wait_for, wait_for_session, xdotool  # noqa: E402
from screen_words import click, find, geometry, letters, look, screenshot, text_of, visible_windows, words  # noqa: E402

LYRICS = [
    "amazing grace how sweet the sound", "that saved a wretch like me",
    "i once was lost but now am found", "was blind but now i see",
    "through many dangers toils and snares", "i have already come",
    "how precious did that grace appear", "when we have been there ten thousand years",
]


def moves(home):
    """The lines of every worship moves file the program wrote under its home."""
    found = []
    for root, _, names in os.walk(home):
        if 'worship-moves.jsonl' in names:
            with open(os.path.join(root, 'worship-moves.jsonl'), encoding='utf-8') as f:
                found += [json.loads(line) for line in f]
    return found


def main():
    program, scratch, suppressions, picture = sys.argv[1:5]
    shutil.rmtree(scratch, ignore_errors=True)
    home = prepare_home(os.path.join(scratch, 'home'))
    os.makedirs(os.path.dirname(os.path.abspath(picture)), exist_ok=True)
    plan = os.path.join(scratch, 'plan.json')
    with open(plan, 'w', encoding='utf-8') as out:
        json.dump({'date': '2025-03-02', 'songs': [{
            'title': 'Amazing Grace', 'order': ['Verse 1'],
            'sections': [{'name': 'Verse 1', 'pairs': [{'english': line} for line in LYRICS]}]}]}, out)
    # Seconds since 2001-01-01 UTC, as the state keeps its times.
    now = time.time() - 978307200
    support = os.path.join(home, '.local/share/Cantavo')
    os.makedirs(support, exist_ok=True)
    with open(os.path.join(support, 'crash-resume.json'), 'w', encoding='utf-8') as out:
        json.dump({'token': 'worship-mode-test', 'pid': 999999, 'started': now - 120, 'updated': now - 5,
                   'input': 'microphone', 'from': 'en-US', 'to': 'es', 'endText': '', 'worshipOn': True,
                   'followsSinging': True, 'worshipPlan': plan, 'worshipSong': 0, 'worshipLine': 0,
                   'windows': {'projector': False, 'projectorCovering': False, 'overlay': False}}, out)
    # The report the crashed process left, which tells the program it crashed.
    os.makedirs(os.path.join(support, 'CrashReports'), mode=0o700)
    with open(os.path.join(support, 'CrashReports', 'Cantavo-2025-03-02-100000.ips'), 'w') as out:
        out.write('{"pid" : 999999, "signal" : "SIGSEGV"}\n')
    wavs = []
    for i, line in enumerate(LYRICS):
        wav = os.path.join(scratch, f'line{i}.wav')
        subprocess.run(['espeak-ng', '-s', '130', '-w', wav, line], check=True)
        wavs.append(wav)

    shot = os.path.join(scratch, 'screen.png')
    with Run(program, scratch, home, suppressions) as run:
        display = run.display
        run.start()
        wait_for_session(home)
        started = wait_for('worship to start', lambda: [l for l in session_lines(home) if 'Worship started: ' in l],
                           LIMIT, lambda: read_logs(home))
        if 'Standard (PocketSphinx), English only' not in started[0]:
            sys.exit(f'worship did not start with the standard engine: {started[0]}')
        print('worship started:', started[0].split('] ', 1)[-1])

        click(display, wait_for('the Window menu', lambda: find(look(display, shot),
                                                                lambda w: w['text'] == 'Window' and w['y'] < 30)))
        click(display, wait_for('the Projector item of the Window menu',
                                lambda: find(look(display, shot), lambda w: w['text'] == 'Projector' and w['y'] < 200)))
        window = wait_for('the projector window', lambda: visible_windows(display, 'Projector'))[0]
        xdotool(display, 'windowmove', '--sync', window, '310', '270')

        for wav in wavs:
            run.pulse.play(wav)
            time.sleep(0.5)
        wait_for('the app to move the slides',
                 lambda: [m for m in moves(home) if m['by'] == 'app' and m['line'] is not None],
                 LIMIT, lambda: read_logs(home))
        time.sleep(1)
        place = geometry(display, window)
        projector_shot = os.path.join(scratch, 'projector.png')
        screenshot(display, projector_shot, place)
        shutil.copy(projector_shot, picture)
        read = words(projector_shot, light_on_dark=True)
        run.terminate()

    app = [m for m in moves(home) if m['by'] == 'app' and m['line'] is not None]
    lines = [m['line'] for m in app]
    if lines != sorted(lines):
        sys.exit(f'the app moved backwards: {lines}')
    print(f'the app moved the slides to lines {lines}')
    all_moves = moves(home)
    if not all_moves or all_moves[-1]['why'] != 'stop':
        sys.exit(f'the moves file does not end with the stop: {all_moves[-3:]}')
    # The projector follows the app's moves: it shows a line the app moved to, not the first line
    # the resumed session put back.
    moved_to = ' '.join(LYRICS[line] for line in lines)
    lyric_words = {w for w in letters(moved_to) if len(w) >= 4}
    shown = lyric_words & set(letters(text_of(read)))
    if not shown:
        sys.exit(f'tesseract read no words of the lines the app moved to ({moved_to}) in the projector '
                 f'window:\n{text_of(read)}')
    print(f'the projector shows the lyrics; words read there: {sorted(shown)}')


if __name__ == '__main__':
    main()
