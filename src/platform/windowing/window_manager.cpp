/*
 * Keeps every window record in a map by handle, together with the top-level order, a queue of
 * posted messages, the timers and a stack of modal dialogs, all in one process-wide instance.
 * Handles come from a counter that rises in steps of four and restarts only on reset. A sent
 * message calls the window procedure at once. Posted messages and due timers wait until pumpOne,
 * which runModal calls in a loop; when nothing is ready, it waits on the input source or the
 * backend. Destruction walks the tree depth-first: it sends WM_DESTROY before a window's children
 * are destroyed and WM_NCDESTROY after them, then drops the record and every timer and message
 * that refers to it.
 */
#include "windowing/window_manager.h"

#include <algorithm>

#include "windowing/backend/backend.h"
#include "windowing/clock.h"

namespace kx {

namespace {
constexpr uintptr_t kFirstHandle = 0x10010;
// The desktop handle lies below the first handle, so the counter never gives it out.
constexpr uintptr_t kDesktopHandle = 0x10004;
} // namespace

WindowManager& WindowManager::instance() {
    static WindowManager manager;
    return manager;
}

WindowManager::WindowManager()
    : m_desktop(reinterpret_cast<HWND>(kDesktopHandle)), m_nextHandle(kFirstHandle) {}

// Records are dropped without WM_DESTROY and without telling the backend. Destroy listeners and
// the input source are kept.
void WindowManager::reset() {
    m_windows.clear();
    m_topLevel.clear();
    m_queue.clear();
    m_timers.clear();
    m_modal.clear();
    m_nextHandle = kFirstHandle;
}

HWND WindowManager::create(Window window) {
    HWND hwnd = reinterpret_cast<HWND>(m_nextHandle);
    // Handles go 0x10010, 0x10014, 0x10018 and so on.
    m_nextHandle += 4;
    window.handle = hwnd;
    if (!window.proc) {
        // A window made without a procedure gets its class's default one.
        window.proc = windowProcForClass(window.className);
    }
    if (window.parent) {
        Window* parent = find(window.parent);
        if (!parent) {
            // With an unknown parent, the handle number is used up but nothing is stored.
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        parent->children.push_back(hwnd);
    } else {
        m_topLevel.push_back(hwnd);
    }
    m_windows.emplace(hwnd, std::move(window));
    // The backend is told only after the record exists, so it can look the window up.
    backend().windowCreated(hwnd);
    return hwnd;
}

Window* WindowManager::find(HWND hwnd) {
    auto it = m_windows.find(hwnd);
    return it == m_windows.end() ? nullptr : &it->second;
}

std::vector<HWND> WindowManager::allWindows() const {
    std::vector<HWND> out;
    // The stack is seeded in reverse so that popping yields pre-order in creation order. For
    // example, dialog A with controls b and c, followed by dialog D, gives A, b, c, D.
    std::vector<HWND> stack(m_topLevel.rbegin(), m_topLevel.rend());
    while (!stack.empty()) {
        HWND h = stack.back();
        stack.pop_back();
        auto it = m_windows.find(h);
        if (it == m_windows.end()) {
            continue;
        }
        out.push_back(h);
        stack.insert(stack.end(), it->second.children.rbegin(), it->second.children.rend());
    }
    return out;
}

bool WindowManager::destroy(HWND hwnd) {
    Window* w = find(hwnd);
    // A window already being destroyed cannot be destroyed again; this includes a DestroyWindow
    // from its own WM_DESTROY handler.
    if (!w || w->destroying) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    // The window is hidden, and the backend told, before any WM_DESTROY is sent.
    w->style &= ~DWORD(WS_VISIBLE);
    backend().windowChanged(hwnd);
    destroyTree(hwnd);
    return true;
}

void WindowManager::destroyTree(HWND hwnd) {
    Window* w = find(hwnd);
    if (!w || w->destroying) {
        return;
    }
    // The flag is set first, so re-entrant destroys of this window from handlers are refused.
    w->destroying = true;
    send(hwnd, WM_DESTROY, 0, 0);
    // The handler may have changed the child list; walk a copy.
    w = find(hwnd);
    std::vector<HWND> children = w ? w->children : std::vector<HWND>{};
    for (HWND child : children) {
        destroyTree(child);
    }
    send(hwnd, WM_NCDESTROY, 0, 0);
    forget(hwnd);
}

void WindowManager::forget(HWND hwnd) {
    Window* w = find(hwnd);
    if (!w) {
        return;
    }
    if (w->parent) {
        if (Window* parent = find(w->parent)) {
            // The window is unlinked from its parent or from the top-level list. Its timers and
            // queued messages are dropped with it, so none are delivered to a dead handle.
            std::erase(parent->children, hwnd);
        }
    } else {
        std::erase(m_topLevel, hwnd);
    }
    std::erase_if(m_timers, [hwnd](const Timer& t) { return t.hwnd == hwnd; });
    std::erase_if(m_queue, [hwnd](const MSG& m) { return m.hwnd == hwnd; });
    // The font that dialog creation made from the template belongs to the
    // dialog and goes with it; its controls are gone by now.
    HFONT templateFont = w->dialogFont;
    // The font is read before the erase, because w no longer points to a record afterwards.
    backend().windowDestroyed(hwnd);
    m_windows.erase(hwnd);
    if (templateFont) {
        DeleteObject(templateFont);
    }
    // Listeners run after the record is gone, so find returns null for the handle.
    for (DestroyListener listener : m_destroyListeners) {
        listener(hwnd);
    }
}

LRESULT WindowManager::send(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Window* w = find(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    WNDPROC proc = w->proc;
    // The procedure runs synchronously. An unknown window gives 0.
    return proc(hwnd, msg, wParam, lParam);
}

bool WindowManager::post(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // A null hwnd is allowed. dispatch delivers such a message only if it is a timer with a
    // procedure.
    if (hwnd && !find(hwnd)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    MSG m{};
    m.hwnd = hwnd;
    m.message = msg;
    m.wParam = wParam;
    m.lParam = lParam;
    // Each message is stamped with the clock's time at posting.
    m.time = DWORD(backend().clock().now());
    m_queue.push_back(m);
    return true;
}

UINT_PTR WindowManager::setTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
    if (!hwnd || !find(hwnd)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // The platform raises periods below 10 ms to 10 ms.
    elapse = std::max<UINT>(elapse, 10);
    uint64_t due = backend().clock().now() + elapse;
    for (Timer& t : m_timers) {
        // Setting a timer that has the same window and id replaces its period and procedure and
        // restarts its count.
        if (t.hwnd == hwnd && t.id == id) {
            t.elapse = elapse;
            t.proc = proc;
            t.due = due;
            // An id of 0 is stored as 0 but reported as 1.
            return id == 0 ? 1 : id;
        }
    }
    m_timers.push_back(Timer{hwnd, id, elapse, proc, due});
    return id == 0 ? 1 : id;
}

bool WindowManager::killTimer(HWND hwnd, UINT_PTR id) {
    auto before = m_timers.size();
    std::erase_if(m_timers, [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
    // WM_TIMER messages already queued for the timer are dropped too, so a killed timer fires no
    // more. Only an actual removal from the timer list counts as success.
    std::erase_if(m_queue, [&](const MSG& m) {
        return m.hwnd == hwnd && m.message == WM_TIMER && m.wParam == id;
    });
    return m_timers.size() != before;
}

uint64_t WindowManager::nextTimerDue() const {
    // 0 means there is no timer; otherwise this is the earliest due time.
    uint64_t next = 0;
    for (const Timer& t : m_timers) {
        if (next == 0 || t.due < next) {
            next = t.due;
        }
    }
    return next;
}

bool WindowManager::pumpOne() {
    // Posted messages always go first; timers are checked only when the queue is empty.
    if (!m_queue.empty()) {
        MSG m = m_queue.front();
        m_queue.pop_front();
        dispatch(m);
        return true;
    }
    // A timer that is late fires once, not once per missed period.
    uint64_t now = backend().clock().now();
    // At most one timer fires per call: the first one due in list order. For example, with a
    // period of 100, a due time of 1000 and now at 1350, one WM_TIMER is posted and the next due
    // time is 1450.
    for (Timer& t : m_timers) {
        if (t.due <= now) {
            t.due = now + t.elapse;
            // The timer's procedure travels in lParam for dispatch to call.
            post(t.hwnd, WM_TIMER, t.id, reinterpret_cast<LPARAM>(t.proc));
            return true;
        }
    }
    return false;
}

void WindowManager::dispatch(const MSG& msg) {
    // A timer with a procedure calls it directly with the posting time; any other message goes to
    // its window, if it has one.
    if (msg.message == WM_TIMER && msg.lParam) {
        auto proc = reinterpret_cast<TIMERPROC>(msg.lParam);
        proc(msg.hwnd, WM_TIMER, UINT_PTR(msg.wParam), msg.time);
        return;
    }
    if (msg.hwnd) {
        send(msg.hwnd, msg.message, msg.wParam, msg.lParam);
    }
}

INT_PTR WindowManager::runModal(HWND dialog) {
    if (!find(dialog)) {
        return -1;
    }
    // Nested modal loops push onto this stack and pop in reverse order.
    m_modal.push_back(dialog);
    bool cancelSent = false;
    while (true) {
        Window* w = find(dialog);
        if (!w || w->endRequested) {
            break;
        }
        if (pumpOne()) {
            continue;
        }
        uint64_t due = nextTimerDue();
        // The wait lasts until the next timer is due or input arrives. False means no more input
        // will ever come.
        bool more = m_input ? m_input->wait(due) : backend().waitForUser(due);
        if (!more) {
            // No more input can come: cancel the dialog as its close button
            // would, and end it outright if it ignores that.
            if (!cancelSent) {
                // The first time input runs out, IDCANCEL is posted and the next pass pumps it. If
                // the dialog is still open the next time input runs out, it is ended with
                // IDCANCEL.
                command(dialog, IDCANCEL);
                cancelSent = true;
            } else {
                endDialog(dialog, IDCANCEL);
            }
        }
    }
    Window* w = find(dialog);
    // A dialog destroyed without ending gives IDCANCEL.
    INT_PTR result = w ? w->result : IDCANCEL;
    m_modal.pop_back();
    return result;
}

void WindowManager::tap(HWND control) {
    // The backend hears of the tap before BM_CLICK is queued for the control.
    backend().controlTapped(control);
    post(control, BM_CLICK, 0, 0);
}

void WindowManager::command(HWND dialog, int id) {
    post(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
}

void WindowManager::personTapped(HWND control) {
    // When the input source takes the person's tap, nothing is posted.
    if (!m_input || !m_input->takeTap(control)) {
        tap(control);
    }
}

void WindowManager::personCommanded(HWND dialog, int id) {
    if (!m_input || !m_input->takeCommand(dialog, id)) {
        command(dialog, id);
    }
}

bool WindowManager::endDialog(HWND dialog, INT_PTR result) {
    Window* w = find(dialog);
    // Only dialogs can end. The result is recorded, and runModal notices endRequested on its next
    // pass.
    if (!w || !w->isDialog) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    w->result = result;
    w->endRequested = true;
    return true;
}

} // namespace kx
