package android.os;

import java.util.Arrays;
import org.ostrel.test.Seen;

/** Stand-in for Android's Vibrator service: records each call in Seen. */
public class Vibrator {
  public void vibrate(long milliseconds) {
    Seen.add("vibrate(long " + milliseconds + ")");
  }

  public void vibrate(long[] pattern, int repeat) {
    Seen.add("vibrate(long[] " + Arrays.toString(pattern) + ", int " + repeat + ")");
  }

  public void vibrate(VibrationEffect effect) {
    Seen.add("vibrate(" + effect + ")");
  }

  public void cancel() {
    Seen.add("cancel()");
  }
}
