#!/usr/bin/python3
"""The session log's minute lines in the real program: on a private X server and a private
PulseAudio server, started with "--input mic --from en --to es --autostart" in a home of its own,
the program captions recorded LibriVox speech played in the first minute of the session. Once the
sound check has measured that minute, the log's "Sound: " line for it counts what recognition
published in it (as many captions and characters as the log's "Utterance committed" lines say)
and is not marked as written before recognition caught up.

Usage: minute_lines.py <cantavo> <scratch folder> <LeakSanitizer suppressions>
"""
import os
import re
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xvfb_app import (LIMIT, Run, librivox, main_window, prepare_home, read_logs, session_lines,  # noqa: E402
                      wait_for, wait_for_session)

MINUTE = re.compile(r'Sound: .* \u00b7 captions (\d+), (\d+) chars, (\d+) empty')
COMMITTED = re.compile(r'Utterance committed \((\d+) chars\)')


def main():
    program, scratch, suppressions = sys.argv[1:4]
    shutil.rmtree(scratch, ignore_errors=True)
    home = prepare_home(os.path.join(scratch, 'home'))
    wavs = librivox(4)

    with Run(program, scratch, home, suppressions) as run:
        run.start('--input', 'mic', '--from', 'en', '--to', 'es', '--autostart')
        main_window(run.display)
        wait_for_session(home)
        for wav in wavs:
            run.pulse.play(wav)
        # The sound check ends the first minute after 60 s of audio; its line waits for recognition.
        minute = wait_for('the first minute line',
                          lambda: next((line for line in session_lines(home) if MINUTE.search(line)), None),
                          LIMIT * 2, lambda: read_logs(home))
        run.terminate()

    lines = session_lines(home)
    # Every line was heard in the first minute: the speech was played as the session began.
    committed = [int(m.group(1)) for m in map(COMMITTED.search, lines) if m]
    captions, chars, _ = (int(n) for n in MINUTE.search(minute).groups())
    print(minute)
    if not committed:
        sys.exit('no caption line was committed:\n' + '\n'.join(lines))
    if (captions, chars) != (len(committed), sum(committed)):
        sys.exit(f'the minute line counts {captions} captions of {chars} chars, the log committed '
                 f'{len(committed)} of {sum(committed)}:\n' + '\n'.join(lines))
    if 'recognition behind' in minute:
        sys.exit('the minute line was written before recognition settled the minute:\n' + '\n'.join(lines))
    print(f'minute 1 counts {captions} captions of {chars} chars, as committed')


if __name__ == '__main__':
    main()
