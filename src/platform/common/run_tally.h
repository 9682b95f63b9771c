// What a run did, counted from its events for the summary that ends it: a
// sink that passes every event on to the run's own sink and keeps count.
#pragma once

#include <memory>

#include "common/event_sink.h"

namespace kx {

class TallyingSink : public EventSink {
public:
    explicit TallyingSink(std::unique_ptr<EventSink> inner);

    void report(const Event& event) override;
    PreparedReport prepare(const Event& event) const override { return m_inner->prepare(event); }

    // The summary so far, with `status` as the run's exit status.
    RunSummary summary(int status) const;
    uint64_t messageBoxes() const { return m_counts.messageBoxes; }

private:
    std::unique_ptr<EventSink> m_inner;
    bool m_summarised = false; // the summary, the run's last event, went out
    RunSummary m_counts;
};

} // namespace kx
