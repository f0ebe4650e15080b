// The core's error type: failures are values, never exceptions. Only the
// Python layer turns them into exceptions.
#pragma once

#include <cstdint>
#include <exception>
#include <expected>
#include <string>
#include <string_view>

namespace venmora {

enum class ErrorKind : std::uint8_t {
    Graph,
    Discovery,
    Analysis,
    Parse,
    Configuration,
    Io,
    Json,
    Yaml,
    NotFound,
    InvalidArgument,
    Timeout,
    Unknown,
};

std::string_view error_prefix(ErrorKind kind) noexcept;

struct CoreError {
    ErrorKind kind;
    std::string message;

    // Prefix followed by the payload, nothing else.
    std::string text() const;
};

template <class T> using Result = std::expected<T, CoreError>;

inline std::unexpected<CoreError> fail(ErrorKind kind, std::string message) {
    return std::unexpected(CoreError{kind, std::move(message)});
}

// A broken assumption the core cannot recover from (the random source
// failing, a position counter running out). Caught only at the Python entry.
class InternalFault : public std::exception {
public:
    explicit InternalFault(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& message() const noexcept { return message_; }

private:
    std::string message_;
};

}  // namespace venmora
