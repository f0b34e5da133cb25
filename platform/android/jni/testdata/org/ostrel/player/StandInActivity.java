package org.ostrel.player;

import android.os.Vibrator;

/** Stand-in for the app's activity: a vibrator service and a shipped-content check. */
public class StandInActivity {
  private final Vibrator vibrator = new Vibrator();

  /** The service of that name, or null for one this device lacks (as Android answers). */
  public Object getSystemService(String name) {
    return "vibrator".equals(name) ? vibrator : null;
  }

  public boolean CheckAssetExist(String fileName) {
    return "ui_abc.bundle".equals(fileName);
  }
}
