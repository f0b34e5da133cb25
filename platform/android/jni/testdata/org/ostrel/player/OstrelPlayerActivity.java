package org.ostrel.player;

/** Stand-in for the engine player's class: holds the current activity. */
public final class OstrelPlayerActivity {
  public static StandInActivity currentActivity = new StandInActivity();

  private OstrelPlayerActivity() {}
}
