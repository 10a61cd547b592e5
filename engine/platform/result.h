// Result<T, E>: a value or an error, never both; the return type of every call that can fail.
#pragma once

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "engine/platform/fatal.h"

namespace quendry {

// Wraps an error so that `return err(e);` converts into any Result with a compatible error type.
template <class E>
struct Err {
  E value;
};

template <class E>
Err<std::decay_t<E>> err(E&& e) {
  return Err<std::decay_t<E>>{std::forward<E>(e)};
}

// Reading the alternative a Result does not hold is a programming fault: it stops the process
// with a message in every build (through fatal), never an exception that a caller might swallow.
template <class T, class E>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  using error_type = E;

  Result(const T& v) : v_(std::in_place_index<0>, v) {}
  Result(T&& v) : v_(std::in_place_index<0>, std::move(v)) {}
  template <class E2, class = std::enable_if_t<std::is_constructible_v<E, E2&&>>>
  Result(Err<E2>&& e) : v_(std::in_place_index<1>, E(std::move(e.value))) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    if (!ok()) fatal("value() of a failed Result");
    return std::get<0>(v_);
  }
  const T& value() const& {
    if (!ok()) fatal("value() of a failed Result");
    return std::get<0>(v_);
  }
  T&& value() && {
    if (!ok()) fatal("value() of a failed Result");
    return std::move(std::get<0>(v_));
  }
  E& error() & {
    if (ok()) fatal("error() of a successful Result");
    return std::get<1>(v_);
  }
  const E& error() const& {
    if (ok()) fatal("error() of a successful Result");
    return std::get<1>(v_);
  }
  E&& error() && {
    if (ok()) fatal("error() of a successful Result");
    return std::move(std::get<1>(v_));
  }

  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  T value_or(T fallback) const& { return ok() ? std::get<0>(v_) : std::move(fallback); }

 private:
  std::variant<T, E> v_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  Result() = default;
  template <class E2, class = std::enable_if_t<std::is_constructible_v<E, E2&&>>>
  Result(Err<E2>&& e) : e_(E(std::move(e.value))) {}

  bool ok() const { return !e_.has_value(); }
  explicit operator bool() const { return ok(); }
  E& error() & {
    if (ok()) fatal("error() of a successful Result");
    return *e_;
  }
  const E& error() const& {
    if (ok()) fatal("error() of a successful Result");
    return *e_;
  }
  E&& error() && {
    if (ok()) fatal("error() of a successful Result");
    return std::move(*e_);
  }

 private:
  std::optional<E> e_;
};

}  // namespace quendry

#define QUENDRY_CONCAT_INNER(a, b) a##b
#define QUENDRY_CONCAT(a, b) QUENDRY_CONCAT_INNER(a, b)

// QUENDRY_TRY(expr): returns the error of a failed Result from the enclosing function.
#define QUENDRY_TRY(expr)                                                                    \
  do {                                                                                       \
    auto&& quendry_try_result_ = (expr);                                                     \
    if (!quendry_try_result_) return ::quendry::err(std::move(quendry_try_result_).error()); \
  } while (false)

// QUENDRY_TRY_ASSIGN(lhs, expr): `lhs = value` of a successful Result, else returns its error.
// One statement (a declaration or an assignment), so it is safe as the body of an unbraced if.
// The value is computed in a statement expression (GCC and Clang), marked __extension__ for
// -Wpedantic.
#define QUENDRY_TRY_ASSIGN(lhs, expr)                                                        \
  lhs = __extension__({                                                                      \
    auto quendry_try_assign_ = (expr);                                                       \
    if (!quendry_try_assign_) return ::quendry::err(std::move(quendry_try_assign_).error()); \
    std::move(quendry_try_assign_).value();                                                  \
  })
