#pragma once
// A value or an error. Public asynchronous operations hand one of these to
// their completion callback, exactly once, on the UI executor.

#include <functional>
#include <utility>
#include <variant>

#include "ovjourney/ov_api_error.hpp"

namespace ov {

template <class T, class E = OvAPIError>
class Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}   // NOLINT: implicit by design
  Result(E error) : v_(std::in_place_index<1>, std::move(error)) {}   // NOLINT: implicit by design

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  const E& error() const { return std::get<1>(v_); }

  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  friend bool operator==(const Result&, const Result&) = default;

 private:
  std::variant<T, E> v_;
};

template <class T>
using Completion = std::function<void(Result<T>)>;

}  // namespace ov
