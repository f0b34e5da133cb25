package org.ostrel.test;

/** Overloads, text, failures and a constructor for the bridge's own tests. */
public class Overloads {
  private final String name;

  public Overloads(String name) {
    this.name = name;
  }

  public Overloads(int number) {
    this.name = "number " + number;
  }

  public String name() {
    return name;
  }

  public static String pick(int value) {
    return "int " + value;
  }

  public static String pick(long value) {
    return "long " + value;
  }

  public static String pick(Object value) {
    return "Object " + value;
  }

  public static String pick(CharSequence value) {
    return "CharSequence " + value;
  }

  public static String echo(String text) {
    return text;
  }

  /** UTF-16 code units of `text`. */
  public static int length(String text) {
    return text.length();
  }

  /** The code points of `text` as hex, separated by blanks. */
  public static String codePoints(String text) {
    StringBuilder out = new StringBuilder();
    text.codePoints().forEach(c -> out.append(out.length() == 0 ? "" : " ").append(Integer.toHexString(c)));
    return out.toString();
  }

  public static long[] doubled(long[] values) {
    long[] out = new long[values.length];
    for (int i = 0; i < values.length; ++i) out[i] = values[i] * 2;
    return out;
  }

  public static int[] reversed(int[] values) {
    int[] out = new int[values.length];
    for (int i = 0; i < values.length; ++i) out[i] = values[values.length - 1 - i];
    return out;
  }

  public static boolean negate(boolean value) {
    return !value;
  }

  public static double half(double value) {
    return value / 2;
  }

  public static float third(float value) {
    return value / 3;
  }

  public static int answer = 42;
  public static String greeting = "hello";

  public static void fail(String message) {
    throw new IllegalStateException(message);
  }

  public static int nullDereference() {
    String missing = null;
    return missing.length();
  }
}
