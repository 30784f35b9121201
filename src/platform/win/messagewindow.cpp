#include "platform/win/messagewindow.h"

namespace kelvoranth::platform {

namespace {

const wchar_t kClassName[] = L"KelvoRanthMessageWindow";

bool registerClass(HINSTANCE instance, WNDPROC procedure)
{
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kClassName;
    return RegisterClassExW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

} // namespace

MessageWindow::MessageWindow(Kind kind, const wchar_t *title, Handler handler) : m_handler(std::move(handler))
{
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    if (!registerClass(instance, &MessageWindow::procedure))
        return;
    const bool topLevel = kind == Kind::HiddenTopLevel;
    // WS_POPUP without WS_VISIBLE: a top-level window that nothing ever shows.
    m_window = CreateWindowExW(topLevel ? WS_EX_TOOLWINDOW : 0, kClassName, title, topLevel ? WS_POPUP : 0, 0, 0, 0, 0,
                               topLevel ? nullptr : HWND_MESSAGE, nullptr, instance, this);
}

MessageWindow::~MessageWindow()
{
    if (!m_window)
        return;
    // Whatever the destruction still sends finds no handler.
    SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
    DestroyWindow(m_window);
}

LRESULT CALLBACK MessageWindow::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        const auto *create = reinterpret_cast<const CREATESTRUCTW *>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto *self = reinterpret_cast<MessageWindow *>(GetWindowLongPtrW(window, GWLP_USERDATA));
    LRESULT result = 0;
    if (self && self->m_handler && self->m_handler(message, wParam, lParam, &result))
        return result;
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace kelvoranth::platform
