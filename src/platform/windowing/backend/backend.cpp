#include "windowing/backend/backend.h"

#include "common/event_sink.h"
#include "common/utf.h"
#include "windowing/backend/headless_backend.h"
#include "windowing/font_files.h"
#include "windowing/script/script_driver.h"
#include "windowing/window_manager.h"

namespace kx {

std::string Backend::fontFile(const std::string& family, bool bold) {
    std::string known = knownFontFile(family, bold);
    return known.empty() ? matchedFontFile(family, bold) : known;
}

namespace {
std::unique_ptr<Backend>& slot() {
    static std::unique_ptr<Backend> current;
    return current;
}
} // namespace

Backend::Backend() = default;
Backend::~Backend() = default;

bool Backend::waitForUser(uint64_t) {
    return false;
}

void Backend::tap(HWND control) {
    WindowManager::instance().post(control, BM_CLICK, 0, 0);
}

std::string Backend::saveScreenshot(HWND, const std::string&) {
    return "screenshot needs the window backend (kestrix-device run --window)";
}

int Backend::showMessageBox(HWND, const std::u16string&, const std::u16string&, UINT type) {
    return ScriptDriver::answerFor(type);
}

void Backend::setScript(std::unique_ptr<ScriptDriver> script) {
    m_script = std::move(script);
}

bool Backend::waitForInput(uint64_t deadline) {
    return m_script ? m_script->step(*this, deadline) : waitForUser(deadline);
}

int Backend::messageBox(HWND owner, const std::u16string& text, const std::u16string& caption,
                        UINT type) {
    int answer =
        m_script ? ScriptDriver::answerFor(type) : showMessageBox(owner, text, caption, type);
    reportEvent(MessageBoxShown{toUtf8(caption), toUtf8(text), type, answer});
    return answer;
}

void Backend::finish() {
    if (m_script) {
        m_script->finish();
    }
}

Backend& backend() {
    if (!slot()) {
        // Nothing chose a backend: a headless one with no input, which
        // cancels any dialog at once.
        slot() = std::make_unique<HeadlessBackend>();
    }
    return *slot();
}

void setBackend(std::unique_ptr<Backend> backend) {
    slot() = std::move(backend);
}

} // namespace kx
