// The error of a registry file that cannot be read: where it stands (line
// and column, both counted from 1, columns in characters) and what is wrong.
#pragma once

#include <stdexcept>
#include <string>

namespace kx {

class RegFileError : public std::runtime_error {
public:
    RegFileError(int line, int column, const std::string& reason)
        : std::runtime_error("line " + std::to_string(line) + ", column " + std::to_string(column) +
                             ": " + reason),
          m_line(line), m_column(column), m_reason(reason) {}
    int line() const { return m_line; }
    int column() const { return m_column; }
    // The message without the position.
    const std::string& reason() const { return m_reason; }

private:
    int m_line;
    int m_column;
    std::string m_reason;
};

} // namespace kx
