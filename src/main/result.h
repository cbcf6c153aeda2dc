#pragma once
// A small value-or-error type: shell and parser failures travel as values, never as exceptions.
#include <cassert>
#include <utility>
#include <variant>

namespace tallywren {

template <class E>
struct Err {
  // A constructor rather than an aggregate: `Err(text)` then reads the same to every compiler.
  Err(E e) : error(std::move(e)) {}
  E error;
};
template <class E>
Err(E) -> Err<E>;

template <class T, class E>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  template <class F>
  Result(Err<F> e) : v_(std::in_place_index<1>, E(std::move(e.error))) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { assert(ok()); return std::get<0>(v_); }
  const T& value() const& { assert(ok()); return std::get<0>(v_); }
  T&& value() && { assert(ok()); return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  E& error() & { assert(!ok()); return std::get<1>(v_); }
  const E& error() const& { assert(!ok()); return std::get<1>(v_); }

 private:
  std::variant<T, E> v_;
};

struct Unit {};

// Result with no value.
template <class E>
class [[nodiscard]] Status {
 public:
  Status() = default;
  template <class F>
  Status(Err<F> e) : err_(E(std::move(e.error))), failed_(true) {}
  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const E& error() const { assert(failed_); return err_; }
  E& error() { assert(failed_); return err_; }

 private:
  E err_{};
  bool failed_ = false;
};

}  // namespace tallywren
