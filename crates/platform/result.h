// Result<T, E>: a value or an error, never both; the return type of every call that can fail.
#pragma once

#include <cassert>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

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
    assert(ok());
    return std::get<0>(v_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(v_);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(v_));
  }
  E& error() & {
    assert(!ok());
    return std::get<1>(v_);
  }
  const E& error() const& {
    assert(!ok());
    return std::get<1>(v_);
  }
  E&& error() && {
    assert(!ok());
    return std::get<1>(std::move(v_));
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
    assert(!ok());
    return *e_;
  }
  const E& error() const& {
    assert(!ok());
    return *e_;
  }
  E&& error() && {
    assert(!ok());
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
#define QUENDRY_TRY_ASSIGN(lhs, expr) \
  QUENDRY_TRY_ASSIGN_IMPL(QUENDRY_CONCAT(quendry_try_, __LINE__), lhs, expr)
#define QUENDRY_TRY_ASSIGN_IMPL(tmp, lhs, expr)            \
  auto tmp = (expr);                                       \
  if (!tmp) return ::quendry::err(std::move(tmp).error()); \
  lhs = std::move(tmp).value()
