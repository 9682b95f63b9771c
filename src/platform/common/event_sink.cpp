#include "common/event_sink.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

#include "common/invariant.h"

namespace kx {

namespace {

std::unique_ptr<EventSink>& currentSink() {
    static std::unique_ptr<EventSink> sink;
    return sink;
}

// The same sink, for a signal handler.
std::atomic<const EventSink*> g_sinkForSignals{nullptr};

class StreamSink : public EventSink {
public:
    StreamSink(std::FILE* out, EventFormat format, bool frames)
        : m_out(out), m_format(format), m_frames(frames) {}

    void report(const Event& event) override {
        if (std::holds_alternative<FrameDrawn>(event) && !m_frames) {
            return;
        }
        std::string line = render(event);
        KX_ASSERT(!line.empty() && line.back() == '\n', "an event is written as whole lines");
        KX_ASSERT(m_format != EventFormat::Json || line.find('\n') == line.size() - 1,
                  "a JSON event is one line");
        std::lock_guard<std::mutex> lock(m_mutex);
        // Straight to the stream's file when it has one, after anything the
        // stream still holds: one write a line, and no buffer for the stream
        // to set up (which would cost system calls to look at the file).
        std::fflush(m_out);
        const int fd = fileno(m_out);
        if (fd < 0) {
            std::fwrite(line.data(), 1, line.size(), m_out);
            std::fflush(m_out);
            return;
        }
        size_t done = 0;
        while (done < line.size()) {
            ssize_t n = ::write(fd, line.data() + done, line.size() - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return;
            }
            done += size_t(n);
        }
    }

    // Every report is flushed at once, so nothing is held in the stream's
    // buffer that prepared bytes could overtake.
    PreparedReport prepare(const Event& event) const override {
        return PreparedReport{render(event), fileno(m_out)};
    }

private:
    std::string render(const Event& event) const {
        return m_format == EventFormat::Json ? renderJson(event) : renderText(event);
    }

    std::FILE* m_out;
    EventFormat m_format;
    bool m_frames;
    std::mutex m_mutex;
};

} // namespace

std::unique_ptr<EventSink> setEventSink(std::unique_ptr<EventSink> sink) {
    g_sinkForSignals.store(nullptr);
    std::swap(currentSink(), sink);
    g_sinkForSignals.store(currentSink().get());
    return sink;
}

void writeLastWords() noexcept {
    if (const EventSink* sink = g_sinkForSignals.load()) {
        sink->writeLastWords();
    }
}

bool reportingEvents() {
    return currentSink() != nullptr;
}

void reportEvent(const Event& event) {
    if (EventSink* sink = currentSink().get()) {
        sink->report(event);
    }
}

PreparedReport prepareReport(const Event& event) {
    EventSink* sink = currentSink().get();
    return sink ? sink->prepare(event) : PreparedReport{};
}

std::unique_ptr<EventSink> makeStreamSink(std::FILE* out, EventFormat format, bool frames) {
    return std::make_unique<StreamSink>(out, format, frames);
}

} // namespace kx
