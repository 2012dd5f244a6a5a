// Value-or-error for every fallible function: the error is the message text that a command
// replies, so errors travel unchanged from the failing step to the interface.
#pragma once

#include <expected>
#include <string>
#include <utility>

// Must-use: a dropped result is an error nobody heard of, so the compiler warns about it.
template <class T>
class [[nodiscard]] Result : public std::expected<T, std::string> {
 public:
  using std::expected<T, std::string>::expected;
  Result() = default;
  Result(std::expected<T, std::string> other) : std::expected<T, std::string>(std::move(other)) {}

  friend bool operator==(const Result& a, const Result& b) {
    using Base = std::expected<T, std::string>;
    return static_cast<const Base&>(a) == static_cast<const Base&>(b);
  }
};

using Status = Result<void>;

inline std::unexpected<std::string> fail(std::string message) {
  return std::unexpected<std::string>(std::move(message));
}

// Evaluates a Result; on error returns it from the enclosing function, else yields the value.
#define TRY(expr) \
  ({ \
    auto try_result_ = (expr); \
    if (!try_result_) return std::unexpected(std::move(try_result_.error())); \
    std::move(*try_result_); \
  })

// For Result<void>: returns the error from the enclosing function.
#define TRY_VOID(expr) \
  do { \
    auto try_result_ = (expr); \
    if (!try_result_) return std::unexpected(std::move(try_result_.error())); \
  } while (0)
