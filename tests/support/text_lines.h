// The lines of a script held in memory, read through the same reader of C
// streams that a run reads its script file with.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "script/script_lines.h"

namespace kxtest {

class TextLines : public kx::LineSource {
public:
    explicit TextLines(std::string text)
        : m_text(std::move(text)),
          m_file(fmemopen(m_text.data(), m_text.size(), "r"), &std::fclose), m_lines(m_file.get()) {
    }
    std::optional<std::string> next() override { return m_file ? m_lines.next() : std::nullopt; }
    std::optional<Cut> takeCut() override { return m_lines.takeCut(); }
    bool mayWait() const override { return m_lines.mayWait(); }

private:
    std::string m_text;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> m_file;
    kx::FileLines m_lines;
};

inline std::unique_ptr<kx::LineSource> textLines(std::string text) {
    return std::make_unique<TextLines>(std::move(text));
}

} // namespace kxtest
