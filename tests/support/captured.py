"""A program whose output a test reads once it ends. The output goes to files, not pipes: a pipe
that nobody reads until the end holds 64 KiB, and a program that writes more (its log lines and
warnings, more of them on a loaded machine) would stop in a write while the test waits for its
window to show, until the test gives up."""
import subprocess
import tempfile


class Captured(subprocess.Popen):
    """`subprocess.Popen` with stdout and stderr in temporary files; `communicate` closes the
    program's input (when it has a pipe for it), waits for the end and gives (stdout, stderr)."""

    def __init__(self, args, **options):
        self._out = tempfile.TemporaryFile()
        self._err = tempfile.TemporaryFile()
        super().__init__(args, stdout=self._out, stderr=self._err, text=True, **options)

    def communicate(self, input=None, timeout=None):
        if self.stdin:
            try:
                if input:
                    self.stdin.write(input)
                self.stdin.close()
            except BrokenPipeError:
                pass
        self.wait(timeout=timeout)
        return self.output()

    def output(self):
        """What the program wrote so far, as (stdout, stderr)."""
        texts = []
        for f in (self._out, self._err):
            f.seek(0)
            texts.append(f.read().decode('utf-8', errors='replace'))
        return tuple(texts)
