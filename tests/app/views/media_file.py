#!/usr/bin/python3
"""A media file captioned end to end: the real program on a private X server and a private
PulseAudio server, started with "--input file --file sermon.mp3 --from en --to es --autostart" in a
home of its own where the privacy agreement is accepted and subtitles are saved. The MP3 is recorded
LibriVox speech joined by ffmpeg. The program plays it to the sound server's output (its stream is
there and the output's monitor hears the speech), its session log holds the translated lines, the
caption area shows the player's strip with the file's name and position above the captions (read
back with tesseract), SIGTERM ends it with status 0, and the session folder holds Spanish captions
as SRT beside a companion that a strict JSON reader reads as naming the file and its length.
Without a sound server the same start is refused with the reason, and the program runs on.

Usage: media_file.py <cantavo> <scratch folder> <LeakSanitizer suppressions> <picture>
"""
import array
import json
import math
import os
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xvfb_app import (LIMIT, SPANISH, WINDOW_SIZE, Run, librivox, main_window, prepare_home, read_logs,  # noqa: E402
                      saved_subtitles, session_lines, translations_settled, wait_for)
import screen_words  # noqa: E402

GAP = 1.5    # seconds of silence between the recordings
TAIL = 25.0  # seconds of silence after them: the file still plays while the window is looked at
SIDE_COLUMN = 300  # pixels: the width of the window's side column on the screenshot


def make_sermon(wavs, path):
    """The recordings one after the other with silence between them and after them, as an MP3."""
    inputs, parts = [], []
    for i, wav in enumerate(wavs):
        silence = TAIL if i == len(wavs) - 1 else GAP
        # Input k of ffmpeg is part k of the whole.
        for more in (['-i', wav], ['-f', 'lavfi', '-t', str(silence), '-i', 'anullsrc=r=16000:cl=mono']):
            inputs += more
            parts.append(f'[{len(parts)}:a]')
    graph = ''.join(parts) + f'concat=n={len(parts)}:v=0:a=1[out]'
    subprocess.run(['ffmpeg', '-nostdin', '-v', 'error', '-y', *inputs, '-filter_complex', graph, '-map', '[out]',
                    '-c:a', 'libmp3lame', '-b:a', '64k', path], check=True, timeout=LIMIT)


def duration_of(path):
    out = subprocess.run(['ffprobe', '-v', 'error', '-show_entries', 'format=duration', '-of', 'csv=p=0', path],
                         capture_output=True, text=True, check=True, timeout=LIMIT).stdout
    return float(out.strip())


def rms(samples):
    return math.sqrt(sum(x * x for x in samples) / len(samples)) if samples else 0.0


def heard_on_output(pulse, seconds):
    """What the output's monitor carries for a while, as 16 kHz mono floats."""
    recorder = subprocess.Popen(['parec', f'--device={pulse.sink}.monitor', '--raw', '--format=float32le',
                                 '--channels=1', '--rate=16000', '--latency-msec=20', '--client-name=listens'],
                                env=pulse.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    wanted = int(seconds * 16000) * 4
    data = b''
    while len(data) < wanted:
        piece = recorder.stdout.read(wanted - len(data))
        if not piece:
            break
        data += piece
    recorder.terminate()
    recorder.wait()
    samples = array.array('f')
    samples.frombytes(data[:len(data) // 4 * 4])
    return samples


def sink_inputs(pulse):
    return pulse.run('pactl', 'list', 'sink-inputs').stdout


def strict_json(path):
    """Python's reader as strictly as it goes: no NaN or Infinity, no control characters in texts,
    no repeated keys."""
    def refuse(constant):
        raise ValueError(f'{path} holds {constant}')

    def unique(pairs):
        keys = [k for k, _ in pairs]
        if len(keys) != len(set(keys)):
            raise ValueError(f'{path} repeats a key among {keys}')
        return dict(pairs)

    with open(path, encoding='utf-8') as f:
        return json.loads(f.read(), parse_constant=refuse, object_pairs_hook=unique, strict=True)


def line_text(picture, word):
    """What tesseract reads as one line on the picture's row of `word`, from it to the right edge."""
    width = int(screen_words.SCREEN.split('x')[0]) - (word['x'] - 10)
    return screen_words.line_at(picture, (word['x'] - 10, word['y'] - 9, width, word['h'] + 18))


def refused_without_sound_server(program, scratch, suppressions, sermon):
    """With no sound server to reach, the media session is refused with the reason in its log and the
    program runs on until SIGTERM ends it with status 0."""
    home = prepare_home(os.path.join(scratch, 'home-without-sound'), saveSubtitles=True)
    reason = 'Status: Could not start audio: Could not play sermon.mp3: the sound server is not available'
    with Run(program, scratch, home, suppressions, output='cantavo-without-sound.log', sound=False) as run:
        app = run.start('--input', 'file', '--file', sermon, '--from', 'en', '--to', 'es', '--autostart',
                        sound_server='unix:' + os.path.join(scratch, 'no-server-here'))
        wait_for('the media session to be refused',
                 lambda: any(reason in line for line in session_lines(home)) or app.poll() is not None, LIMIT * 2,
                 lambda: read_logs(home))
        if app.poll() is not None:
            sys.exit(f'the program ended (status {app.returncode}) without a sound server:\n{run.printed()}')
        run.terminate(' without a sound server')


def main():
    program, scratch, suppressions, picture = sys.argv[1:5]
    shutil.rmtree(scratch, ignore_errors=True)
    home = prepare_home(os.path.join(scratch, 'home'), saveSubtitles=True)
    os.makedirs(os.path.dirname(os.path.abspath(picture)), exist_ok=True)
    wavs = librivox(4)
    sermon = os.path.join(scratch, 'sermon.mp3')
    make_sermon(wavs, sermon)
    length = duration_of(sermon)
    refused_without_sound_server(program, scratch, suppressions, sermon)

    with Run(program, scratch, home, suppressions) as run:
        pulse = run.pulse
        run.start('--input', 'file', '--file', sermon, '--from', 'en', '--to', 'es', '--autostart')
        main_window(run.display, WINDOW_SIZE)

        def started():
            lines = session_lines(home)
            refused = [line for line in lines if 'Status: Could not start audio' in line]
            if refused:
                sys.exit('the media session did not start: ' + refused[0])
            return any('Pipeline started' in line for line in lines) and 'Cantavo: sermon.mp3' in sink_inputs(pulse)

        # The session starts by itself once the engines are ready, and the file plays to the output.
        wait_for('the media session to start and play', started, LIMIT * 2,
                 lambda: read_logs(home) + sink_inputs(pulse))
        lines = session_lines(home)
        if 'Input: Media File, sermon' not in [line.split('] ', 1)[-1] for line in lines]:
            sys.exit('the session log does not name the media file:\n' + '\n'.join(lines))
        heard = heard_on_output(pulse, 3)
        if len(heard) < 16000 or rms(heard) < 0.005:
            sys.exit(f'the output carries no speech: {len(heard)} samples, RMS {rms(heard):.5f}')

        wait_for('the lines to be translated', lambda: translations_settled(home, 2), LIMIT, lambda: read_logs(home))
        # The window draws what the controller has on its next turn.
        time.sleep(1)
        screen_words.screenshot(run.display, picture)
        run.terminate()
        # The player's stream went with the program.
        if 'Cantavo: sermon.mp3' in sink_inputs(pulse):
            sys.exit('the media file still plays after the program quit')

    path, subtitles = saved_subtitles(home, lambda: read_logs(home))
    captions = ' '.join(s.content for s in subtitles)
    spanish = SPANISH & set(screen_words.letters(captions))
    if len(subtitles) < 2 or len(spanish) < 3:
        sys.exit(f'the SRT file holds {len(subtitles)} captions that do not read as Spanish: {captions!r}')
    companion = strict_json(path[:-len('.srt')] + '.cantavo.json')
    source = companion.get('source', {})
    if source.get('kind') != 'mediaFile' or source.get('fileName') != 'sermon.mp3':
        sys.exit(f'the companion does not name the media file: {source}')
    if not isinstance(source.get('duration'), (int, float)) or abs(source['duration'] - length) > 0.1:
        sys.exit(f'the companion gives the length {source.get("duration")}, the file lasts {length:.3f} s')
    if companion.get('timeBase') != 'video' or companion.get('range') != {'start': 0, 'end': None}:
        sys.exit(f'the companion\'s time base or range is wrong: {companion.get("timeBase")}, '
                 f'{companion.get("range")}')

    # The player's strip above the captions (the side column names the chosen file too): the file's
    # name, and on the same line where it plays, past its first recording by then.
    found = screen_words.words(picture)
    seen = screen_words.text_of(found)
    names = [w for w in found if w['text'] == 'sermon.mp3' and w['x'] > SIDE_COLUMN]
    if not names:
        sys.exit(f'tesseract did not read the player\'s file name in the window: {seen}')
    strip = line_text(picture, names[0])
    shown = [int(m) * 60 + int(s) for m, s in re.findall(r'(?<![\d:])(\d+):([0-5]\d)(?![\d:])', strip)]
    if not strip.startswith('sermon.mp3') or not any(5 <= at <= length for at in shown):
        sys.exit(f'tesseract read no playing position beside the player\'s file name: {strip!r}')
    caption_words = {w for w in screen_words.letters(captions) if len(w) >= 5}
    read = caption_words & set(screen_words.letters(seen))
    if len(read) < 3:
        sys.exit(f'tesseract read too few caption words in the window ({sorted(read)}): {seen}\n'
                 f'captions: {captions}')
    print(f'{len(subtitles)} Spanish captions of sermon.mp3 ({source["duration"]:.2f} s); the player at '
          f'{max(shown)} s; words read in the window: {sorted(read)[:12]}')


if __name__ == '__main__':
    main()
