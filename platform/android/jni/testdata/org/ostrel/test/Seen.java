package org.ostrel.test;

import java.util.ArrayList;
import java.util.List;

/** What the stand-ins received, one line per call, for the tests to read through the bridge. */
public final class Seen {
  private static final List<String> lines = new ArrayList<>();

  private Seen() {}

  public static void add(String line) {
    lines.add(line);
  }

  /** The lines since the last take, joined by "\n"; clears them. */
  public static String take() {
    String all = String.join("\n", lines);
    lines.clear();
    return all;
  }
}
