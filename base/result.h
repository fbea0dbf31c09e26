// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one way code here says "why not": a value, or a refusal carrying its
// one-line reason. errno stays where a caller maps it to its own answer.

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace tarvolin {

struct Refusal {
    std::string reason; // one line, no trailing newline: "<path> can be written by others"
};

inline Refusal refuse(std::string reason)
{
    return Refusal{std::move(reason)};
}

template <class T> class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::move(value)) {}           // NOLINT(google-explicit-constructor)
    Result(Refusal refusal) : state_(std::move(refusal)) {} // NOLINT(google-explicit-constructor)

    [[nodiscard]] bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() &
    {
        assert(ok());
        return std::get<0>(state_);
    }
    const T& value() const&
    {
        assert(ok());
        return std::get<0>(state_);
    }
    T&& value() &&
    {
        assert(ok());
        return std::get<0>(std::move(state_));
    }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    // The reason; empty when there is a value.
    [[nodiscard]] const std::string& reason() const
    {
        static const std::string none;
        return ok() ? none : std::get<1>(state_).reason;
    }
    [[nodiscard]] Refusal refusal() const { return Refusal{reason()}; }

private:
    std::variant<T, Refusal> state_;
};

// Done, or refused with a reason.
template <> class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Refusal refusal) : refused_(true), reason_(std::move(refusal.reason)) {} // NOLINT

    [[nodiscard]] bool ok() const { return !refused_; }
    explicit operator bool() const { return ok(); }
    [[nodiscard]] const std::string& reason() const { return reason_; }
    [[nodiscard]] Refusal refusal() const { return Refusal{reason_}; }

private:
    bool refused_ = false;
    std::string reason_;
};

using Outcome = Result<void>;

} // namespace tarvolin
