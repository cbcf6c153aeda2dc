#pragma once
// A small value-or-error type: shell and parser failures travel as values, never as exceptions.
#include <cassert>
#include <utility>
#include <variant>

namespace tallywren {

template <class E>
struct Err {
  explicit Err(E e) : error(std::move(e)) {}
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
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  E& error() & {
    assert(!ok());
    return std::get<1>(v_);
  }
  const E& error() const& {
    assert(!ok());
    return std::get<1>(v_);
  }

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
  const E& error() const {
    assert(failed_);
    return err_;
  }
  E& error() {
    assert(failed_);
    return err_;
  }

 private:
  E err_{};
  bool failed_ = false;
};

namespace detail {

template <class T, class E>
T try_value(Result<T, E>&& result) {
  return std::move(result).value();
}
template <class E>
void try_value(Status<E>&&) {}

}  // namespace detail

}  // namespace tallywren

// `TRY(expression)`: the value of a Result (nothing for a Status), or, when it failed, an early
// return of its error from the enclosing function, as Err. In the manner of a statement
// expression, which g++ and clang both have (__extension__ keeps -Wpedantic quiet about it).
#define TRY(expression)                                                                   \
  __extension__({                                                                         \
    auto tw_try_result_ = (expression);                                                   \
    if (!tw_try_result_.ok()) return ::tallywren::Err(std::move(tw_try_result_.error())); \
    ::tallywren::detail::try_value(std::move(tw_try_result_));                            \
  })
