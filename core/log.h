#pragma once
// The framework's logging front end: four levels written to the engine's log, all behind
// one process-wide switch, `Log::Open`, false at start. While it is false nothing at all is
// written. Messages are passed on unchanged: no prefix, time stamp or caller.

#include <exception>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

#include "engine/log.h"

namespace engine {
class Object;
}

namespace Ostrel {

namespace detail {
// The text form of a message: texts as they are, nullptr and null C strings as "Null".
template <class T>
std::string MessageText(const T& message) {
  if constexpr (std::is_same_v<T, std::nullptr_t>) {
    return "Null";
  } else if constexpr (std::is_convertible_v<const T&, const char*>) {
    const char* text = message;
    return text ? std::string(text) : std::string("Null");
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return std::string(std::string_view(message));
  } else if constexpr (std::is_same_v<T, bool>) {
    return message ? "True" : "False";
  } else {
    std::ostringstream out;
    out << message;
    return out.str();
  }
}
}  // namespace detail

class Log {
 public:
  static inline bool Open = false;

  template <class T>
  static void I(const T& message) {
    if (Open) engine::Debug::Log(detail::MessageText(message));
  }
  template <class T>
  static void W(const T& message) {
    if (Open) engine::Debug::LogWarning(detail::MessageText(message));
  }
  template <class T>
  static void E(const T& message) {
    if (Open) engine::Debug::LogError(detail::MessageText(message));
  }
  static void Exception(const std::exception& exception) {
    if (Open) engine::Debug::LogException(exception);
  }
  static void Exception(const std::exception& exception, const engine::Object* context) {
    if (Open) engine::Debug::LogException(exception, context);
  }
};

}  // namespace Ostrel
