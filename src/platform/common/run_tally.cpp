/*
 * Counts values written, programs found and started, message boxes and the dialog's result from
 * each event it passes on to the inner sink. After each event, and once at construction, it has
 * the inner sink format a summary with status kExitFailed into one of two buffers. writeLastWords
 * sends that buffer using only write.
 */
#include "common/run_tally.h"

#include <unistd.h>

#include <cstring>

#include "common/exit_status.h"
#include "common/invariant.h"

namespace kx {

TallyingSink::TallyingSink(std::unique_ptr<EventSink> inner) : m_inner(std::move(inner)) {
    KX_ASSERT(m_inner != nullptr, "a tally passes its events on");
    prepareLastWords();
}

void TallyingSink::report(const Event& event) {
    KX_ASSERT(!m_summarised, "nothing follows a run's summary");
    m_summarised = std::holds_alternative<RunSummary>(event);
    if (std::holds_alternative<RegistryValueSet>(event)) {
        ++m_counts.valuesWritten;
    } else if (const auto* launch = std::get_if<ProgramLaunched>(&event)) {
        m_counts.programsStarted += launch->found ? 1 : 0;
    } else if (std::holds_alternative<MessageBoxShown>(event)) {
        ++m_counts.messageBoxes;
    } else if (const auto* ended = std::get_if<DialogEnded>(&event)) {
        m_counts.result = ended->result;
    }
    m_inner->report(event);
    prepareLastWords();
}

void TallyingSink::prepareLastWords() {
    PreparedReport words = m_inner->prepare(summary(kExitFailed));
    // A report with no file, or one too long for a buffer, keeps the earlier copy.
    if (words.fd < 0 || words.text.size() > sizeof m_words[0].text) {
        return;
    }
    // The copy not marked ready is filled first and only then published by the atomic store, so a
    // handler never sees a half-written copy.
    int next = m_ready.load() == 0 ? 1 : 0;
    std::memcpy(m_words[next].text, words.text.data(), words.text.size());
    m_words[next].size = words.text.size();
    m_wordsFd = words.fd;
    m_ready.store(next);
}

void TallyingSink::writeLastWords() const noexcept {
    int ready = m_ready.load();
    if (ready < 0) {
        return;
    }
    const Words& words = m_words[ready];
    size_t done = 0;
    while (done < words.size) {
        ssize_t n = ::write(m_wordsFd, words.text + done, words.size - done);
        // An error or a zero-byte write ends the attempt; partial writes are continued.
        if (n <= 0) {
            return;
        }
        done += size_t(n);
    }
}

RunSummary TallyingSink::summary(int status) const {
    RunSummary out = m_counts;
    out.status = status;
    return out;
}

} // namespace kx
