// What a run did, counted from its events for the summary that ends it: a
// sink that passes every event on to the run's own sink and keeps count. The
// summary of a run stopped from a signal handler (status 1) is kept written
// out after every event, so the handler only has to copy it.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

#include "common/event_sink.h"

namespace kx {

class TallyingSink : public EventSink {
public:
    explicit TallyingSink(std::unique_ptr<EventSink> inner);

    void report(const Event& event) override;
    PreparedReport prepare(const Event& event) const override { return m_inner->prepare(event); }
    void writeLastWords() const noexcept override;

    // The summary so far, with `status` as the run's exit status.
    RunSummary summary(int status) const;
    uint64_t messageBoxes() const { return m_counts.messageBoxes; }

private:
    void prepareLastWords();

    std::unique_ptr<EventSink> m_inner;
    bool m_summarised = false; // the summary, the run's last event, went out
    RunSummary m_counts;
    // Two copies of the stopped run's summary: one is written while the
    // handler may read the other.
    struct Words {
        char text[512];
        size_t size = 0;
    };
    Words m_words[2];
    int m_wordsFd = -1;
    std::atomic<int> m_ready{-1}; // the copy the handler writes; -1: none
};

} // namespace kx
