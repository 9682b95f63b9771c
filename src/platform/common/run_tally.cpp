#include "common/run_tally.h"

#include "common/invariant.h"

namespace kx {

TallyingSink::TallyingSink(std::unique_ptr<EventSink> inner) : m_inner(std::move(inner)) {
    KX_ASSERT(m_inner != nullptr, "a tally passes its events on");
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
}

RunSummary TallyingSink::summary(int status) const {
    RunSummary out = m_counts;
    out.status = status;
    return out;
}

} // namespace kx
