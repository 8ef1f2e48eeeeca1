#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace brivel {

// An error text: a snake_case prefix, a colon and a detail, or a fixed message. It is what
// crosses the command bridge when a call fails.
struct Error {
    std::string text;
};

template <typename T>
class Result;

template <typename T>
inline constexpr bool is_result = false;
template <typename T>
inline constexpr bool is_result<Result<T>> = true;

// A value or an error text. Commands and everything they call return these instead of throwing,
// so nothing but a real fault ever unwinds through the bridge.
template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : m_state(std::in_place_index<1>, std::move(error)) {}

    // A value, or the outcome of another Result, whose type converts to T: a generic JSON value
    // becomes the ordered one that a command answers.
    template <typename U>
    requires(!std::is_same_v<std::remove_cvref_t<U>, T> &&
             !std::is_same_v<std::remove_cvref_t<U>, Error> && !is_result<std::remove_cvref_t<U>> &&
             std::is_convertible_v<U&&, T>) Result(U&& value)
        : m_state(std::in_place_index<0>, std::forward<U>(value)) {}

    template <typename U>
    requires(!std::is_same_v<U, T> && std::is_convertible_v<U&&, T>) Result(Result<U>&& other)
        : m_state(take(std::move(other))) {}

    bool is_ok() const { return m_state.index() == 0; }
    bool is_error() const { return m_state.index() == 1; }
    explicit operator bool() const { return is_ok(); }

    T& value() & { return std::get<0>(m_state); }
    const T& value() const& { return std::get<0>(m_state); }
    T&& value() && { return std::get<0>(std::move(m_state)); }
    const std::string& error() const { return std::get<1>(m_state).text; }
    Error release_error() && { return std::get<1>(std::move(m_state)); }

private:
    template <typename U>
    static std::variant<T, Error> take(Result<U>&& other) {
        if (other.is_ok())
            return std::variant<T, Error>(std::in_place_index<0>, std::move(other).value());
        return std::variant<T, Error>(std::in_place_index<1>, std::move(other).release_error());
    }

    std::variant<T, Error> m_state;
};

// Result<void>: success or an error text.
template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : m_error(std::move(error)), m_failed(true) {}

    bool is_ok() const { return !m_failed; }
    bool is_error() const { return m_failed; }
    explicit operator bool() const { return is_ok(); }
    const std::string& error() const { return m_error.text; }
    Error release_error() && { return std::move(m_error); }

private:
    Error m_error;
    bool m_failed = false;
};

}  // namespace brivel

#define BRIVEL_CONCAT_INNER(a, b) a##b
#define BRIVEL_CONCAT(a, b) BRIVEL_CONCAT_INNER(a, b)

// Declares `declaration` from an expression of type Result<T>, or returns the error from the
// enclosing function: BRIVEL_TRY(auto path, read_argument<std::string>(call, "filePath"));
#define BRIVEL_TRY(declaration, expression)                                 \
    auto BRIVEL_CONCAT(_brivel_result_, __LINE__) = (expression);           \
    if (BRIVEL_CONCAT(_brivel_result_, __LINE__).is_error())                \
        return std::move(BRIVEL_CONCAT(_brivel_result_, __LINE__)).release_error(); \
    declaration = std::move(BRIVEL_CONCAT(_brivel_result_, __LINE__)).value()
