#pragma once

#include <string>
#include <utility>
#include <variant>

namespace brivel {

// An error text: a snake_case prefix, a colon and a detail, or a fixed message. It is what
// crosses the command bridge when a call fails.
struct Error {
    std::string text;
};

// A value or an error text. Commands and everything they call return these instead of throwing,
// so nothing but a real fault ever unwinds through the bridge.
template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : m_state(std::in_place_index<1>, std::move(error)) {}

    bool is_ok() const { return m_state.index() == 0; }
    bool is_error() const { return m_state.index() == 1; }
    explicit operator bool() const { return is_ok(); }

    T& value() & { return std::get<0>(m_state); }
    const T& value() const& { return std::get<0>(m_state); }
    T&& value() && { return std::get<0>(std::move(m_state)); }
    const std::string& error() const { return std::get<1>(m_state).text; }
    Error release_error() && { return std::get<1>(std::move(m_state)); }

private:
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
