#pragma once
// The framework's exception type: raised for misuse the asset facade refuses (a second
// initialisation, a scene path the catalogue lacks), and for the game module's own use.

#include <exception>
#include <stdexcept>
#include <string>

namespace Ostrel {

class OstrelException : public std::runtime_error {
 public:
  OstrelException() : std::runtime_error("Exception of type 'Ostrel.OstrelException' was thrown.") {}
  explicit OstrelException(const std::string& message) : std::runtime_error(message) {}
  OstrelException(const std::string& message, std::exception_ptr inner)
      : std::runtime_error(message), _inner(std::move(inner)) {}

  // The exception this one wraps; empty when none.
  const std::exception_ptr& InnerException() const { return _inner; }

 private:
  std::exception_ptr _inner;
};

}  // namespace Ostrel
