// The event sink: where the services and the run's driver report what
// happened (events.h). A process that reports nothing has no sink, and then
// reporting costs one check. A run's entry point installs a stream sink that
// renders each event as a JSON line or as a short line for a person; tests
// may install their own.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "common/events.h"

namespace kx {

// An event rendered ahead of time, for a report that must be written without
// the sink (from a signal handler): the bytes and the descriptor they go to,
// -1 when the sink does not write to one.
struct PreparedReport {
    std::string text;
    int fd = -1;
};

class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void report(const Event& event) = 0;
    // The event as report() would write it, left for the caller to write.
    virtual PreparedReport prepare(const Event&) const { return {}; }
    // Writes what the stream ends with (a run's summary) when a signal
    // handler ends the process: async-signal-safe calls only.
    virtual void writeLastWords() const noexcept {}
};

// The sink of this process (null: none). Returns the one it replaces.
std::unique_ptr<EventSink> setEventSink(std::unique_ptr<EventSink> sink);
// Whether anything listens, so that a service can skip building an event.
bool reportingEvents();
// Hands the event to the sink, if there is one.
void reportEvent(const Event& event);
// The event prepared by the sink, if there is one (see PreparedReport).
PreparedReport prepareReport(const Event& event);
// The sink's last words (see EventSink::writeLastWords), for a signal
// handler that ends the process.
void writeLastWords() noexcept;

enum class EventFormat { Json, Text };

// Writes each event to `out` at once, one JSON object a line or in short
// text; frame events only when `frames` is set.
std::unique_ptr<EventSink> makeStreamSink(std::FILE* out, EventFormat format, bool frames);

// The two renderings of one event, each ending in a newline.
std::string renderJson(const Event& event);
std::string renderText(const Event& event);

} // namespace kx
