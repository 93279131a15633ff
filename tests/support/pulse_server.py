"""A private PulseAudio daemon for the tests that run the real program: a null sink as the default
output and, as the default input, a source made over the sink's monitor (a monitor itself is refused
as a microphone). Sound played into the sink reaches the program as its microphone.
"""
import os
import subprocess
import sys
import time

LIMIT = 120  # seconds any one step may take on a loaded machine


class Pulse:
    def __init__(self, folder, sink='speakers', source='pulpit', description='Pulpit Microphone'):
        self.sink = sink
        runtime = os.path.join(folder, 'runtime')
        os.makedirs(runtime, mode=0o700)
        self.socket = os.path.join(runtime, 'native')
        script = os.path.join(folder, 'server.pa')
        with open(script, 'w', encoding='utf-8') as out:
            out.write(f'load-module module-native-protocol-unix auth-anonymous=1 socket={self.socket}\n'
                      f'load-module module-null-sink sink_name={sink} rate=48000 channels=2 format=float32le '
                      'sink_properties=\'device.description="Test Output"\'\n'
                      f'set-default-sink {sink}\n'
                      f'load-module module-remap-source source_name={source} master={sink}.monitor channels=2 '
                      f'source_properties=\'device.description="{description}"\'\n'
                      f'set-default-source {source}\n')
        self.env = {**os.environ, 'PULSE_SERVER': 'unix:' + self.socket, 'HOME': folder}
        self.log = open(os.path.join(folder, 'daemon.log'), 'w', encoding='utf-8')
        self.daemon = subprocess.Popen(
            ['pulseaudio', '--daemonize=no', '--system=false', '--disallow-exit', '--exit-idle-time=-1',
             '--use-pid-file=no', '--high-priority=no', '--realtime=no', '--disable-shm=yes', '--log-target=stderr',
             '-n', '-F', script], env=self.env, stdout=self.log, stderr=self.log)
        self.keeper = None
        self._wait(lambda: self.run('pactl', 'info').returncode == 0, 'the sound server')
        # A null sink with no listener renders in blocks of 2 s: one steady listener, and a restart
        # of the sink, keep the blocks short.
        self.keeper = subprocess.Popen(['parec', '--latency-msec=10', f'--device={sink}.monitor', '--raw',
                                        '--client-name=keeps the sink busy'],
                                       env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self._wait(lambda: 'keeps the sink busy' in self.run('pactl', 'list', 'source-outputs').stdout,
                   'the sink listener')
        for suspended in ('1', '0'):
            self.run('pactl', 'suspend-sink', sink, suspended)

    def _wait(self, done, what):
        end = time.monotonic() + LIMIT
        while not done():
            if self.daemon.poll() is not None or time.monotonic() > end:
                self.end()
                sys.exit(f'gave up waiting for {what}; see {self.log.name}')
            time.sleep(0.1)

    def run(self, *argv):
        return subprocess.run(argv, env=self.env, capture_output=True, text=True, timeout=LIMIT)

    def play(self, wav):
        """Plays a file into the sink and returns when it has played."""
        result = self.run('paplay', f'--device={self.sink}', wav)
        if result.returncode != 0:
            sys.exit(f'paplay {wav}: {result.stderr}')

    def start_playing(self, wav):
        """Starts a file playing into the sink from the server's sample cache and returns at once (no
        player process that a loaded machine could starve)."""
        name = os.path.splitext(os.path.basename(wav))[0]
        for argv in (('pactl', 'upload-sample', wav, name), ('pactl', 'play-sample', name, self.sink)):
            result = self.run(*argv)
            if result.returncode != 0:
                sys.exit(f'{" ".join(argv)}: {result.stderr}')

    def stop_playing(self):
        """Silences everything playing into the sink now."""
        for line in self.run('pactl', 'list', 'short', 'sink-inputs').stdout.splitlines():
            if line.strip():
                self.run('pactl', 'set-sink-input-mute', line.split('\t')[0], '1')

    def end(self):
        for process in (self.keeper, self.daemon):
            if process is None or process.poll() is not None:
                continue
            process.terminate()
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        self.log.close()
