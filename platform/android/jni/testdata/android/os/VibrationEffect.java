package android.os;

import java.util.Arrays;

/** Stand-in for Android's VibrationEffect: remembers how it was made. */
public final class VibrationEffect {
  private final String description;

  private VibrationEffect(String description) {
    this.description = description;
  }

  public static VibrationEffect createOneShot(long milliseconds, int amplitude) {
    return new VibrationEffect("oneShot(" + milliseconds + ", " + amplitude + ")");
  }

  public static VibrationEffect createWaveform(long[] timings, int[] amplitudes, int repeat) {
    return new VibrationEffect(
        "waveform(" + Arrays.toString(timings) + ", " + Arrays.toString(amplitudes) + ", " + repeat + ")");
  }

  public static VibrationEffect createWaveform(long[] timings, int repeat) {
    return new VibrationEffect("waveform(" + Arrays.toString(timings) + ", " + repeat + ")");
  }

  @Override
  public String toString() {
    return description;
  }
}
