"""What a listener hears: a private PulseAudio server with one null sink, which every player plays
into, and a recording of that sink's monitor that tells when the first audible sample came out.

The recording (parec, 5 ms fragments, mono 8 kHz) is read on a thread of its own. Each read is
stamped with CLOCK_MONOTONIC on arrival; a sample's time is the earliest arrival of the reads
around it less the samples after it, so a read delayed by a busy machine does not move it. What is
left is the monitor's own path (the null sink's block, the resampler, parec's fragment), a
constant for every player: calibrate() measures it with pacat. The samples themselves are kept too,
so that audio heard again (after a skip back) can be found by its waveform.
"""
import bisect
import os
import subprocess
import threading
import time
import wave
from array import array

import numpy

from measure import now_ns, stop_process, wait_until

RATE = 8000
# Peak of a 1 ms block above which it is heard: -54 dBFS. The players' silence is digital zero or
# the decoder's noise well below this; the counting voice peaks above -20 dBFS.
THRESHOLD = 64
BLOCK = RATE // 1000
SAMPLE_NS = 1e9 / RATE


class PulseAudio:
    """The server: its socket in `folder`, which others (VLC as nobody) may reach."""

    def __init__(self, folder):
        self.folder = folder
        os.makedirs(os.path.join(folder, "runtime"), exist_ok=True)
        os.chmod(folder, 0o755)
        self.socket = os.path.join(folder, "native")
        env = dict(os.environ, PULSE_RUNTIME_PATH=os.path.join(folder, "runtime"),
                   XDG_RUNTIME_DIR=os.path.join(folder, "runtime"), HOME=folder)
        env.pop("PULSE_SERVER", None)
        self.log = open(os.path.join(folder, "pulseaudio.log"), "w")
        # -n: none of the machine's configuration; no real device, no idle exit, no cookie needed.
        self.proc = subprocess.Popen(
            ["pulseaudio", "--daemonize=no", "-n", "--exit-idle-time=-1", "--use-pid-file=no", "--log-target=stderr",
             "--load=module-null-sink sink_name=bench",
             "--load=module-native-protocol-unix socket=%s auth-anonymous=1" % self.socket],
            env=env, stdin=subprocess.DEVNULL, stdout=self.log,
            stderr=subprocess.STDOUT)
        self.server = "unix:" + self.socket
        wait_until(self._answers, 30, "PulseAudio to answer", 0.05)

    def _answers(self):
        if self.proc.poll() is not None:
            raise RuntimeError("PulseAudio ended at start-up; see %s" % self.log.name)
        return subprocess.run(["pactl", "--server", self.server, "info"], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0

    def env(self):
        return {"PULSE_SERVER": self.server}

    def close(self):
        stop_process(self.proc)
        self.log.close()


class Monitor:
    """The null sink's monitor, recorded from now on."""

    def __init__(self, pulse):
        self.proc = subprocess.Popen(
            ["parec", "--server", pulse.server, "--device=bench.monitor", "--raw", "--format=s16le",
             "--rate=%d" % RATE, "--channels=1", "--latency-msec=5"],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self._lock = threading.Lock()
        self._peaks = bytearray()  # per 1 ms block: 1 when heard
        self._pcm = array("h")  # every sample recorded, 16 kB a second
        self._reads = []  # (samples so far, arrival ns) per read
        self._samples = 0
        self._rest = b""
        threading.Thread(target=self._read, daemon=True).start()
        wait_until(lambda: self._samples > RATE // 10, 20, "the monitor recording")

    def _read(self):
        fd = self.proc.stdout.fileno()
        while True:
            data = os.read(fd, 4096)
            t = now_ns()
            if not data:
                return
            data = self._rest + data
            usable = len(data) - len(data) % (2 * BLOCK)
            self._rest = data[usable:]
            samples = array("h", data[:usable])
            peaks = bytearray(1 if max(samples[k:k + BLOCK]) > THRESHOLD or min(samples[k:k + BLOCK]) < -THRESHOLD
                              else 0 for k in range(0, len(samples), BLOCK))
            with self._lock:
                self._peaks += peaks
                self._pcm += samples
                self._samples += len(samples)
                self._reads.append((self._samples + len(self._rest) // 2, t))

    def time_of_block(self, block):
        """Monotonic ns at which the block's first sample left the null sink (less the constant path)."""
        return self.time_of_sample(block * BLOCK)

    def time_of_sample(self, sample):
        """Monotonic ns at which the sample left the null sink (less the constant path)."""
        with self._lock:
            k = bisect.bisect_left(self._reads, (sample, 0))
            window = self._reads[k:k + 400]  # about 2 s of 5 ms reads
        if not window:
            return None
        return min(t - (n - sample) * SAMPLE_NS for n, t in window)

    def block_at(self, t_ns):
        """The first block recorded at or after `t_ns`, or None when the recording is not there yet."""
        sample = self.sample_at(t_ns)
        return None if sample is None else sample // BLOCK

    def sample_at(self, t_ns):
        """The sample recorded at `t_ns`, or None when the recording is not there yet."""
        with self._lock:
            reads = list(self._reads[-400:])
            if not reads:
                return None
        n, t = min(reads, key=lambda r: r[1] - r[0] * SAMPLE_NS)
        return max(0, int(n - (t - t_ns) / SAMPLE_NS))

    def _scan(self, start, want, run=1):
        """The first block from `start` that starts `run` blocks in a row which are heard (want=1) or
        silent (want=0); None when not recorded yet."""
        with self._lock:
            peaks = self._peaks
            k = start
            while k + run <= len(peaks):
                if peaks[k] == want:
                    if all(peaks[j] == want for j in range(k, k + run)):
                        return k
                k += 1
        return None

    def first_heard(self, after_ns, timeout=30, gap_ms=0):
        """Monotonic ns of the first audible block after `after_ns`. With `gap_ms`, the first one
        after a silence of at least that long which starts after `after_ns` (the audio at a new
        place after a flush)."""
        deadline = time.monotonic() + timeout
        start = None
        while time.monotonic() < deadline:
            if start is None:
                start = self.block_at(after_ns)
            if start is not None:
                if gap_ms:
                    silent = self._scan(start, 0, gap_ms)
                    heard = self._scan(silent, 1) if silent is not None else None
                else:
                    heard = self._scan(start, 1)
                if heard is not None:
                    return self.time_of_block(heard)
            time.sleep(0.01)
        raise TimeoutError("nothing heard within %.0f s" % timeout)

    def heard_again(self, after_ns, landing_ns, before_ns, within_s=10):
        """Where a skip sent at `after_ns` is heard: the audio first heard at `landing_ns` (recorded
        before `before_ns`) is looked for after `after_ns` by its waveform, and followed back to where
        the audio of the new place starts. Returns (monotonic ns of its first audible block,
        how far it maps back: ns to add to a time heard now for when that audio was first heard), or
        None when it was not heard within `within_s` seconds, or was heard already before the skip.

        Timing by the audio itself, not by the flush's silence: a fast skip leaves a gap shorter than
        the voice's own stops, or none at all."""
        landing = self.sample_at(landing_ns)
        before = self.sample_at(before_ns)
        start = self.sample_at(after_ns)
        if landing is None or before is None or start is None:
            return None
        # The reference: 400 ms of what was heard from 200 ms after the landing, which a skip landing a
        # little early or late hears whole.
        ref_from = landing + int(0.2 * RATE)
        ref_to = min(ref_from + int(0.4 * RATE), before)
        if ref_to - ref_from < int(0.1 * RATE):
            return None
        with self._lock:
            ref = numpy.array(self._pcm[ref_from:ref_to], dtype=numpy.float64)
        ref -= ref.mean()
        ref_norm = numpy.sqrt((ref * ref).sum())
        if ref_norm == 0:
            return None
        end = start + int(within_s * RATE) + len(ref)
        deadline = time.monotonic() + within_s + 5
        while True:
            with self._lock:
                pcm = numpy.array(self._pcm[start:end], dtype=numpy.float64)
            found = self._match(pcm, ref, ref_norm)
            if found is not None:
                p = start + found  # heard here: the audio first heard at ref_from
                break
            if start + len(pcm) >= end or time.monotonic() > deadline:
                return None
            time.sleep(0.05)
        shift = p - ref_from
        # What played just before the skip was something else; had it been this, the landing was
        # misjudged (a player that lands elsewhere than asked).
        just_before = self._pcm_from(start - RATE // 5, start)
        if numpy.abs(just_before).max() > THRESHOLD and self._same(
                just_before, self._pcm_from(start - RATE // 5 - shift, start - shift)):
            return None
        q = self._start_of_run(start, p, shift)
        # The listener hears the new place from its first audible block.
        k = self._scan(q // BLOCK, 1)
        if k is None:
            return None
        return self.time_of_block(k), self.time_of_sample(ref_from) - self.time_of_sample(p)

    def _pcm_from(self, a, b):
        with self._lock:
            return numpy.array(self._pcm[max(0, a):max(0, b)], dtype=numpy.float64)

    def _start_of_run(self, start, p, shift):
        """The first sample, not before `start`, of the audio heard from `p` as it was heard `shift`
        samples earlier: followed back 1 ms at a time while it is the same, and across a stall (a
        silence in the middle of what was heard then, before which the audio led up to where it
        went on)."""
        lead = RATE // 20  # 50 ms
        q = p
        while True:
            while q - BLOCK >= start and q - BLOCK - shift >= 0 and self._same(
                    self._pcm_from(q - BLOCK, q - BLOCK + RATE // 100),
                    self._pcm_from(q - BLOCK - shift, q - BLOCK - shift + RATE // 100)):
                q -= BLOCK
            with self._lock:
                peaks = bytes(self._peaks)
            g = q - q % BLOCK
            while g - BLOCK >= start and not peaks[(g - BLOCK) // BLOCK]:
                g -= BLOCK
            if g == q - q % BLOCK or g - 4 * lead < start:
                return q  # no silence before it: what played before the skip
            # What was heard then a little before where the audio went on (up to 50 ms of it may be
            # lost in a stall; a pause of the voice there is part of the silence now), looked for just
            # before the silence.
            o = q - shift
            o -= o % BLOCK
            while o - BLOCK > q - shift - RATE and not peaks[(o - BLOCK) // BLOCK]:
                o -= BLOCK
            then_at = o - 2 * lead
            then = self._pcm_from(then_at, then_at + lead)
            then -= then.mean()
            norm = numpy.sqrt((then * then).sum())
            if norm == 0 or numpy.abs(then).max() <= THRESHOLD:
                return q
            found = self._match(self._pcm_from(g - 4 * lead, g + BLOCK), then, norm)
            if found is None:
                return q  # the flush's silence, after what played before the skip
            heard = g - 4 * lead + found  # heard here: what was heard then at then_at
            if heard + lead >= q:
                return q
            shift = heard - then_at
            q = heard + lead

    @staticmethod
    def _match(pcm, ref, ref_norm, threshold=0.8):
        """Offset in `pcm` where `ref` is heard (normalised cross-correlation above `threshold`), or
        None."""
        n = len(ref)
        if len(pcm) < n:
            return None
        size = 1 << (len(pcm) + n).bit_length()
        corr = numpy.fft.irfft(numpy.fft.rfft(pcm, size) * numpy.conj(numpy.fft.rfft(ref, size)), size)
        corr = corr[: len(pcm) - n + 1]
        sums = numpy.concatenate(([0.0], numpy.cumsum(pcm)))
        squares = numpy.concatenate(([0.0], numpy.cumsum(pcm * pcm)))
        window_sum = sums[n:] - sums[:-n]
        energy = squares[n:] - squares[:-n] - window_sum * window_sum / n
        score = corr / (ref_norm * numpy.sqrt(numpy.maximum(energy, 1e-9)))
        best = int(numpy.argmax(score))
        return best if score[best] > threshold else None

    @staticmethod
    def _same(a, b):
        """Whether the two stretches are the same audio: alike in level (within 6 dB, both at least
        a quarter of the threshold) and, where both are audible, in shape (correlation above 0.5).
        Near the threshold, at a word's edge, one may be heard and the other not: level decides."""
        if len(a) != len(b) or not len(a):
            return False
        a = a - a.mean()
        b = b - b.mean()
        floor = THRESHOLD / 4 * numpy.sqrt(len(a))  # as a norm: a quarter of the threshold, as RMS
        na, nb = numpy.sqrt((a * a).sum()), numpy.sqrt((b * b).sum())
        if abs(20 * numpy.log10(max(na, floor) / max(nb, floor))) > 6:
            return False
        if numpy.abs(a).max() <= THRESHOLD or numpy.abs(b).max() <= THRESHOLD:
            return True
        return (a * b).sum() / (na * nb) > 0.5

    def save(self, path):
        """Writes the recording so far as a WAV file."""
        with self._lock:
            data = self._pcm.tobytes()
        with wave.open(path, "wb") as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(RATE)
            w.writeframes(data)

    def recorded_until(self):
        """Monotonic ns of the last block recorded, or None before the first."""
        with self._lock:
            count = len(self._peaks)
        return self.time_of_block(count - 1) if count else None

    def longest_silence(self, from_ns, to_ns):
        """Milliseconds of the longest run of silent blocks between the two times; None where not
        recorded yet."""
        start, end = self.block_at(from_ns), self.block_at(to_ns)
        if start is None or end is None:
            return None
        with self._lock:
            if end >= len(self._peaks):
                return None
            return max((len(run) for run in bytes(self._peaks[start:end + 1]).split(b"\x01")), default=0)

    def silent_since(self, after_ns, ms):
        """Whether nothing was heard for `ms` from `after_ns` (None until that much is recorded)."""
        start = self.block_at(after_ns)
        if start is None:
            return None
        with self._lock:
            if len(self._peaks) < start + ms:
                return None
            return not any(self._peaks[start:start + ms])

    def wait_silent(self, ms=300, timeout=20):
        """Waits until the sink has been silent for `ms` (every player stopped)."""
        def quiet():
            return self.silent_since(now_ns() - int((ms + 50) * 1e6), ms)

        wait_until(quiet, timeout, "silence on the benchmark sink", 0.02)

    def calibrate(self, pulse, rounds=5):
        """Milliseconds from pacat (5 ms latency) writing a loud block to the monitor hearing it: the
        path every figure includes alike."""
        results = []
        cat = subprocess.Popen(["pacat", "--server", pulse.server, "--raw", "--format=s16le", "--rate=%d" % RATE,
                                "--channels=1", "--latency-msec=5", "--playback"],
                               stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            silence = array("h", [0] * (RATE // 100)).tobytes()  # 10 ms
            loud = array("h", [8000, -8000] * (RATE // 20)).tobytes()  # 100 ms
            for _ in range(rounds):
                # Keep the stream flowing with silence, then write the block at a known time.
                for _ in range(40):
                    cat.stdin.write(silence)
                    cat.stdin.flush()
                    time.sleep(0.01)
                t = now_ns()
                cat.stdin.write(loud)
                cat.stdin.flush()
                results.append((self.first_heard(t, 10) - t) / 1e6)
                for _ in range(30):
                    cat.stdin.write(silence)
                    cat.stdin.flush()
                    time.sleep(0.01)
        finally:
            cat.stdin.close()
            cat.wait(10)
        return results

    def close(self):
        stop_process(self.proc)


def leading_silence_ms(segment):
    """Milliseconds of the MPEG-TS segment's audio before its first audible block, decoded as the
    players decode it: what a start on this segment is heard later than its first sample."""
    done = subprocess.run(
        ["gst-launch-1.0", "-q", "fdsrc", "fd=0", "!", "tsdemux", "!", "aacparse", "!", "decodebin", "!",
         "audioconvert", "!", "audioresample", "!", "audio/x-raw,format=S16LE,rate=%d,channels=1" % RATE, "!",
         "fdsink", "fd=1"], input=segment, capture_output=True, timeout=60)
    samples = array("h", done.stdout[: len(done.stdout) - len(done.stdout) % 2])
    for k in range(0, len(samples) - BLOCK + 1, BLOCK):
        block = samples[k:k + BLOCK]
        if max(block) > THRESHOLD or min(block) < -THRESHOLD:
            return k // BLOCK
    return len(samples) // BLOCK
