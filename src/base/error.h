#pragma once

// How every failure travels: `Result` and `Status`, an `Error` with a message
// for the user and the cause it wraps, and TRY and TRY_ASSIGN to pass one on.

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace dravik {

// The few failures that callers must recognise by identity rather than by text.
enum class ErrorKind {
  other,
  link,      // a path crosses a symbolic link, junction or mount point
  canceled,  // the request's context was cancelled
  notFound,  // a file or folder does not exist
  tooLarge,  // a bounded read met more than its limit
  // The process holds as many handles as it may; closing some lets it go on.
  exhausted,
};

// One user-facing message plus the cause it wraps, so "what failed: why" reads
// naturally while the cause stays inspectable.
class Error {
 public:
  Error() = default;
  explicit Error(std::string message, ErrorKind kind = ErrorKind::other)
      : message_(std::move(message)), kind_(kind) {}

  // "what: cause", keeping the cause attached.
  static Error wrap(std::string_view what, const Error& cause) {
    Error e(std::string(what) + ": " + cause.message_, ErrorKind::other);
    e.cause_ = std::make_shared<const Error>(cause);
    return e;
  }

  const std::string& message() const { return message_; }
  ErrorKind kind() const { return kind_; }
  const Error* cause() const { return cause_.get(); }

  // True when this error or any error it wraps has the given kind.
  bool is(ErrorKind kind) const {
    for (const Error* e = this; e != nullptr; e = e->cause()) {
      if (e->kind_ == kind) return true;
    }
    return false;
  }

 private:
  std::string message_;
  ErrorKind kind_ = ErrorKind::other;
  std::shared_ptr<const Error> cause_;
};

// A value or the error that took its place. It is std::expected under a name
// of its own so that it can be [[nodiscard]]: a dropped Result is a failure
// nobody sees, so the compiler refuses it (cast to void where it is meant).
template <class T>
class [[nodiscard]] Result : public std::expected<T, Error> {
 public:
  using std::expected<T, Error>::expected;
  using std::expected<T, Error>::operator=;
};
using Status = Result<void>;

inline std::unexpected<Error> fail(std::string message, ErrorKind kind = ErrorKind::other) {
  return std::unexpected<Error>(Error(std::move(message), kind));
}
inline std::unexpected<Error> fail(Error error) {
  return std::unexpected<Error>(std::move(error));
}
inline std::unexpected<Error> failWrapped(std::string_view what, const Error& cause) {
  return std::unexpected<Error>(Error::wrap(what, cause));
}

// The one error for a path that crosses a link (kind ErrorKind::link).
inline const Error& errLink() {
  static const Error link("path crosses a symbolic link, junction, or mounted volume",
                          ErrorKind::link);
  return link;
}

}  // namespace dravik

#define DRAVIK_CONCAT_INNER(a, b) a##b
#define DRAVIK_CONCAT(a, b) DRAVIK_CONCAT_INNER(a, b)

// Returns the error of a failed Result/Status from the enclosing function.
#define TRY(expr)                                                                       \
  do {                                                                                  \
    auto&& dravikTryResult_ = (expr);                                                   \
    if (!dravikTryResult_) return std::unexpected(std::move(dravikTryResult_).error()); \
  } while (0)

// TRY_ASSIGN(auto x, f()) declares x from the value of f() or returns its error.
// Its arguments are a declaration and a name, which parentheses would break.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define TRY_ASSIGN(decl, expr) TRY_ASSIGN_IMPL(DRAVIK_CONCAT(dravikTry_, __LINE__), decl, expr)
#define TRY_ASSIGN_IMPL(tmp, decl, expr)                    \
  auto&& tmp = (expr);                                      \
  if (!tmp) return std::unexpected(std::move(tmp).error()); \
  decl = std::move(*tmp)
// NOLINTEND(bugprone-macro-parentheses)
