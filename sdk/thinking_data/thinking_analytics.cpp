/*
 * Gives the enum values their names, picks the analytics layer in use and makes the desktop
 * build's device id. Callers reach the layer through one accessor, which answers the desktop build
 * until another layer is installed. The device id is read from the preferences first and generated
 * only when none is stored.
 */
#include "sdk/thinking_data/thinking_analytics.h"

#include <array>
#include <cstdio>
#include <random>

#include "engine/player_prefs.h"
#include "sdk/thinking_data/desktop_thinking_analytics.h"
#include "sdk/vendor_layer.h"

namespace vendor::thinking_analytics {

// "?" answers a number cast to the enum that matches no enumerator; the other two overloads do the
// same.
std::string_view Name(NetworkType type) {
  switch (type) {
    case NetworkType::DEFAULT: return "DEFAULT";
    case NetworkType::WIFI: return "WIFI";
    case NetworkType::ALL: return "ALL";
  }
  return "?";
}

std::string_view Name(Mode mode) {
  switch (mode) {
    case Mode::NORMAL: return "NORMAL";
    case Mode::DEBUG: return "DEBUG";
    case Mode::DEBUG_ONLY: return "DEBUG_ONLY";
  }
  return "?";
}

std::string_view Name(TimeZone zone) {
  switch (zone) {
    case TimeZone::Local: return "Local";
    case TimeZone::UTC: return "UTC";
  }
  return "?";
}

IThinkingAnalytics& Analytics() { return CurrentLayer<IThinkingAnalytics, DesktopThinkingAnalytics>(); }
void InstallAnalytics(std::shared_ptr<IThinkingAnalytics> layer) { InstallLayer(std::move(layer)); }

// ---- Desktop build -------------------------------------------------------------------

std::string DesktopThinkingAnalytics::GetDeviceId() {
  auto id = engine::PlayerPrefs::GetString(kDeviceIdKey);
  if (!id.empty()) return id;
  std::random_device random;
  std::array<unsigned, 4> words{random(), random(), random(), random()};
  // The mask clears one hex digit and the OR sets it to 4: 0x12345678 becomes 0x12344678, printed
  // as "1234-4678".
  words[1] = (words[1] & 0xFFFF0FFFu) | 0x00004000u;  // version 4
  words[2] = (words[2] & 0x3FFFFFFFu) | 0x80000000u;  // variant 1
  // 32 hex digits, 4 hyphens and the closing zero.
  char text[37];
  std::snprintf(text, sizeof text, "%08x-%04x-%04x-%04x-%04x%08x", words[0], words[1] >> 16, words[1] & 0xFFFFu,
                words[2] >> 16, words[2] & 0xFFFFu, words[3]);
  id = text;
  engine::PlayerPrefs::SetString(kDeviceIdKey, id);
  return id;
}

}  // namespace vendor::thinking_analytics
