#pragma once
// Stored preferences: typed values by key, kept in "PlayerPrefs.json" in the persistent
// data folder. Every change is written at once (atomically), so nothing is lost on a crash;
// the file is read on first use after start (or after Reload). A value read with another
// type than it was stored with gives the default. Keys and text values are UTF-8: a setter
// given anything else raises std::invalid_argument and changes nothing. A save never throws
// (a failed write is logged), and a file member outside the range of int or float is
// skipped with a warning.

#include <string>
#include <string_view>

namespace engine {

struct PlayerPrefs {
  static int GetInt(const std::string& key, int defaultValue = 0);
  static void SetInt(const std::string& key, int value);
  static float GetFloat(const std::string& key, float defaultValue = 0);
  static void SetFloat(const std::string& key, float value);
  static std::string GetString(const std::string& key, const std::string& defaultValue = "");
  static void SetString(const std::string& key, const std::string& value);
  static bool HasKey(const std::string& key);
  static void DeleteKey(const std::string& key);
  static void DeleteAll();
  // Drops what is in memory; the next call reads the file again (as after a restart).
  static void Reload();
  // Path of the file for the current persistent data folder.
  static std::string FilePath();
};

namespace detail {
// The file's text form, without the file: ReadPlayerPrefsText replaces the values in memory
// by those of `text` (none, and false, when it is not a JSON object); PlayerPrefsText is
// the text a save writes, whatever the values hold.
bool ReadPlayerPrefsText(std::string_view text);
std::string PlayerPrefsText();
}  // namespace detail

}  // namespace engine
