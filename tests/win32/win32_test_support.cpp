// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/win32/win32_test_support.h"

#include "app/win32/win32_runtime.h"
#include "platform/win32/gdi.h"
#include "platform/win32/wide_text.h"
#include "ui/window_description.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace tarvolin::wintest {
namespace {

using Clock = std::chrono::steady_clock;

// Quotes one argument so that the child's parser gives back the same text. An empty argument fails
// the first test on purpose: it has to become a pair of quotes, or it would vanish from the
// command line.
std::wstring quoted(const std::wstring& arg)
{
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) {
        return arg;
    }
    // The rules of CommandLineToArgvW: backslashes double before a quote.
    std::wstring out = L"\"";
    std::size_t slashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        // A run of n backslashes becomes 2n + 1 before a quote, the last one escaping the quote
        // itself, and stays n before any other character. So a\"b, with one backslash, is written
        // with three, while C:\x keeps its one.
        out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
        slashes = 0;
        out += c;
    }
    // The closing quote follows here, so trailing backslashes double too: "my dir\" would
    // otherwise escape that quote and swallow the next argument.
    out.append(slashes * 2, L'\\');
    out += L'"';
    return out;
}

std::runtime_error failure(const std::string& what)
{
    return std::runtime_error(what + " (Windows error " + std::to_string(GetLastError()) + ")");
}

struct Pipe {
    win32::UniqueHandle read;
    win32::UniqueHandle write;
};

// The child's end is inherited, ours is not.
Pipe makePipe(bool childReads)
{
    // Both ends start out inheritable, since CreatePipe takes one setting for the pair; the
    // parent's end loses the flag below.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (CreatePipe(&readEnd, &writeEnd, &inherit, 0) == FALSE) {
        throw failure("CreatePipe");
    }
    Pipe pipe{win32::UniqueHandle(readEnd), win32::UniqueHandle(writeEnd)};
    // If the child inherited the parent's end of its own input, it would hold a writer open itself
    // and never see the end of the input after closeInput().
    SetHandleInformation(childReads ? pipe.write.get() : pipe.read.get(), HANDLE_FLAG_INHERIT, 0);
    return pipe;
}

} // namespace

std::wstring simulatorPath()
{
    // The path is a macro fixed when the tests are built, in UTF-8 like the other narrow strings
    // here.
    return win32::toWide(TARVOLIN_SIMULATOR);
}

std::wstring trainerPath()
{
    return win32::toWide(TARVOLIN_TRAINER);
}

// Starts the program with its three standard streams on pipes. The parent's ends move into the
// members only after the start succeeded; when something throws before that, the local pipes close
// themselves.
ChildProcess::ChildProcess(const std::wstring& program, const std::vector<std::wstring>& args,
                           const std::wstring& workingFolder)
{
    Pipe input = makePipe(true);
    Pipe output = makePipe(false);
    Pipe error = makePipe(false);

    // The program's path is repeated as the first argument, where a C program expects its own
    // name.
    std::wstring commandLine = quoted(program);
    for (const std::wstring& arg : args) {
        commandLine += L' ';
        commandLine += quoted(arg);
    }

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.read.get();
    startup.hStdOutput = output.write.get();
    startup.hStdError = error.write.get();
    PROCESS_INFORMATION started{};
    // CreateProcessW may write into the command line, so it gets the string's own buffer through
    // data() and not a constant one. Handle inheritance must be TRUE for the three stream handles
    // to reach the child.
    if (CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                       workingFolder.empty() ? nullptr : workingFolder.c_str(), &startup, &started) == FALSE) {
        throw failure("CreateProcessW " + win32::toUtf8(program));
    }
    process_.reset(started.hProcess);
    CloseHandle(started.hThread);
    id_ = started.dwProcessId;
    // Only the child holds its ends now: our reads see the end when it ends.
    input_ = std::move(input.write);
    output_ = std::move(output.read);
    error_ = std::move(error.read);
}

ChildProcess::~ChildProcess()
{
    kill();
}

// Blocks while the pipe is full, and throws once the input was closed or the child no longer reads
// it.
void ChildProcess::write(std::string_view data)
{
    while (!data.empty()) {
        DWORD written = 0;
        if (!input_ ||
            WriteFile(input_.get(), data.data(), static_cast<DWORD>(data.size()), &written, nullptr) == FALSE) {
            throw failure("writing to the child");
        }
        // WriteFile may report fewer bytes than asked for; the loop goes on with the rest.
        data.remove_prefix(written);
    }
}

void ChildProcess::closeInput()
{
    input_.reset();
}

// Takes what the pipe holds at this moment and never waits for more. True means the pipe is still
// open, even if nothing arrived; false means no more will come. Text read before the end is in
// `into` either way.
bool ChildProcess::drain(HANDLE pipe, std::string& into)
{
    for (;;) {
        DWORD available = 0;
        // Asking for the available amount first is what keeps ReadFile from blocking: it is called
        // only for bytes that are already there.
        if (PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) == FALSE) {
            return false; // broken: the child has ended and everything was read
        }
        if (available == 0) {
            return true;
        }
        std::string chunk(available, '\0');
        DWORD got = 0;
        if (ReadFile(pipe, chunk.data(), available, &got, nullptr) == FALSE) {
            return false;
        }
        into.append(chunk.data(), got);
    }
}

// Gives the next line of the standard output without its line end. Lines that arrived together
// stay in outputLines_, so later calls return them without touching the pipe. Throws when the
// output ends or the deadline passes first.
std::string ChildProcess::readLine(std::chrono::milliseconds deadline)
{
    const auto end = Clock::now() + deadline;
    for (;;) {
        if (std::optional<std::string> line = outputLines_.takeLine()) {
            // A Windows program may end its lines with "\r\n".
            if (!line->empty() && line->back() == '\r') {
                line->pop_back();
            }
            return std::move(*line);
        }
        std::string arrived;
        const bool open = drain(output_.get(), arrived);
        outputLines_.append(arrived);
        // Standard error is emptied on each round as well: a child that filled that pipe would
        // block there and never write the awaited line. The text also goes into the exceptions
        // below.
        drain(error_.get(), errorBuffer_);
        // Looked at before the end of the pipe and the deadline, so a last line that arrives
        // together with either is still returned.
        if (outputLines_.hasLine()) {
            continue;
        }
        if (!open) {
            throw std::runtime_error("the output ended before a whole line; standard error: " + errorBuffer_);
        }
        if (Clock::now() >= end) {
            throw std::runtime_error("no line within the deadline; standard error: " + errorBuffer_);
        }
        Sleep(5);
    }
}

// Returns everything collected since the start, including what readLine() took meanwhile, not just
// the new part.
std::string ChildProcess::errorOutput()
{
    drain(error_.get(), errorBuffer_);
    return errorBuffer_;
}

bool ChildProcess::running() const
{
    // A timeout of zero only asks for the state: WAIT_TIMEOUT means the process has not ended yet.
    return process_ && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT;
}

DWORD ChildProcess::waitForExit(std::chrono::milliseconds deadline)
{
    if (WaitForSingleObject(process_.get(), static_cast<DWORD>(deadline.count())) != WAIT_OBJECT_0) {
        throw std::runtime_error("the child outlived the deadline");
    }
    DWORD code = 0;
    GetExitCodeProcess(process_.get(), &code);
    return code;
}

// Does nothing for a child that has already ended. Termination is only requested by
// TerminateProcess, hence the wait after it, which lets files the child held be released before a
// test goes on.
void ChildProcess::kill()
{
    if (running()) {
        TerminateProcess(process_.get(), 137);
        WaitForSingleObject(process_.get(), 10'000);
    }
}

SimProcess::SimProcess(const std::vector<std::wstring>& args) : SimProcess(simulatorPath(), args) {}

// The conversation is built on child_, so child_ has to be declared before talk_ in the class.
SimProcess::SimProcess(const std::wstring& program, const std::vector<std::wstring>& args)
    : child_(program, args), talk_(test::conversationWith(child_, defaultDeadline))
{
}

// Returns the simulator's exit code; throws if it is still running at the deadline.
DWORD SimProcess::quit()
{
    talk_.quit();
    return child_.waitForExit();
}

TrainerCopy::TrainerCopy()
{
    if (CopyFileW(trainerPath().c_str(), program().c_str(), FALSE) == FALSE) {
        throw failure("cannot copy tarvolin.exe");
    }
}

const std::vector<test::Named<SkinObstacle>>& skinObstacles()
{
    static const std::vector<test::Named<SkinObstacle>> cases{{"HeldWithoutSharing", SkinObstacle::heldWithoutSharing},
                                                              {"HeldSharingOnlyReads", SkinObstacle::heldSharingReads},
                                                              {"FolderInItsPlace", SkinObstacle::folder}};
    return cases;
}

// Runs this thread's message loop until `done` holds. The condition is tested after the queue has
// been emptied, and at least once even with a deadline of zero. False means the deadline passed.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline)
{
    const auto end = Clock::now() + deadline;
    for (;;) {
        MSG message{};
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != FALSE) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (done()) {
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        if (left.count() <= 0) {
            return false;
        }
        // The wait is cut to 50 ms at most, so a condition that changes without any message is
        // noticed too. MWMO_INPUTAVAILABLE makes it return for input that is already queued, not
        // only for new input.
        MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(std::min<long long>(left.count(), 50)), QS_ALLINPUT,
                                    MWMO_INPUTAVAILABLE);
    }
}

// A control's id follows from its position in the window description, so the name is looked up
// there first. Null for a name the description lacks.
HWND controlOf(HWND window, std::string_view name)
{
    const WindowDescription& description = windowDescription();
    for (std::size_t i = 0; i < description.size(); ++i) {
        if (description[i].name == name) {
            return GetDlgItem(window, Win32Runtime::controlId(i));
        }
    }
    return nullptr;
}

std::string windowText(HWND window)
{
    const int length = GetWindowTextLengthW(window);
    // One more character than the text, for the terminator GetWindowTextW writes; the resize below
    // removes it again.
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int got = GetWindowTextW(window, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(std::max(got, 0)));
    return win32::toUtf8(text);
}

// GetWindowTextW does not fetch the text of a control in another process, so the messages are sent
// directly; Windows carries the WM_GETTEXT buffer across. The time limits keep a hung program from
// hanging the test.
std::string otherProcessWindowText(HWND window)
{
    if (window == nullptr) {
        throw std::runtime_error("no such window");
    }
    DWORD_PTR length = 0;
    if (SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length) == 0) {
        throw std::runtime_error("WM_GETTEXTLENGTH timed out");
    }
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    DWORD_PTR got = 0;
    if (SendMessageTimeoutW(window, WM_GETTEXT, static_cast<WPARAM>(text.size()), reinterpret_cast<LPARAM>(text.data()),
                            SMTO_ABORTIFHUNG, 5000, &got) == 0) {
        throw std::runtime_error("WM_GETTEXT timed out");
    }
    text.resize(static_cast<std::size_t>(got));
    return win32::toUtf8(text);
}

namespace {

// SystemExtendedHandleInformation: every handle of every process.
constexpr ULONG systemExtendedHandleInformation = 64;
// The status for a buffer that is too small. The cast is needed because the value lies beyond the
// positive range of LONG.
constexpr LONG statusInfoLengthMismatch = static_cast<LONG>(0xC0000004);

// The system fills these records, so the order and size of the fields must stay as they are,
// including those nobody reads here.
struct HandleEntry {
    PVOID object;
    ULONG_PTR processId;
    ULONG_PTR handleValue;
    ULONG grantedAccess;
    USHORT creatorBackTraceIndex;
    USHORT objectTypeIndex;
    ULONG handleAttributes;
    ULONG reserved;
};

// The array is declared with one entry but `count` of them follow in the buffer.
struct HandleTable {
    ULONG_PTR count;
    ULONG_PTR reserved;
    HandleEntry handles[1];
};

using QuerySystemInformation = LONG(NTAPI*)(ULONG, PVOID, ULONG, PULONG);

} // namespace

// Counts the open handles of one process by going through the table of the whole system.
std::size_t handleCount(DWORD processId)
{
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    const FARPROC found = ntdll != nullptr ? GetProcAddress(ntdll, "NtQuerySystemInformation") : nullptr;
    if (found == nullptr) {
        throw failure("NtQuerySystemInformation");
    }
    const auto query = reinterpret_cast<QuerySystemInformation>(reinterpret_cast<void (*)()>(found));
    // Elements of ULONG_PTR give the buffer the alignment HandleTable needs. It starts with 16384
    // of them, 131072 bytes in a 64-bit build.
    std::vector<ULONG_PTR> buffer(1 << 14);
    for (;;) {
        ULONG needed = 0;
        const auto size = static_cast<ULONG>(buffer.size() * sizeof(ULONG_PTR));
        const LONG status = query(systemExtendedHandleInformation, buffer.data(), size, &needed);
        if (status == statusInfoLengthMismatch) {
            // Doubling, rather than using the reported size, leaves room for handles opened
            // between two queries.
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (status != 0) {
            throw std::runtime_error("the handle table cannot be read: status " + std::to_string(status));
        }
        break;
    }
    const auto* table = reinterpret_cast<const HandleTable*>(buffer.data());
    std::size_t count = 0;
    for (ULONG_PTR i = 0; i < table->count; ++i) {
        count += table->handles[i].processId == processId ? 1 : 0;
    }
    return count;
}

// Shares reading, writing and deletion, so a file that another program has open for writing can
// still be read if that program shares reading. A file that cannot be opened gives the same empty
// result as an empty one.
std::vector<std::byte> fileBytes(const std::wstring& path)
{
    const win32::UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    std::vector<std::byte> bytes;
    if (!file) {
        return bytes;
    }
    std::byte buffer[65536];
    DWORD got = 0;
    while (ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr) != FALSE && got > 0) {
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    return bytes;
}

// Replaces an existing file. The handle closes on return, so the caller may open the file at once;
// an empty span makes an empty file and counts as success.
bool writeFile(const std::wstring& path, std::span<const std::byte> bytes)
{
    const win32::UniqueHandle file(
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    return file && WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) != FALSE &&
           written == bytes.size();
}

namespace {

// What findProcessWindow() hands to matchWindow() through EnumWindows: two things to look for and
// the place for the result.
struct WindowSearch {
    DWORD processId;
    const std::wstring* title;
    HWND found;
};

BOOL CALLBACK matchWindow(HWND window, LPARAM data)
{
    auto* search = reinterpret_cast<WindowSearch*>(data);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    // Shown only once its controls are built.
    if (owner != search->processId || IsWindowVisible(window) == FALSE) {
        return TRUE;
    }
    wchar_t text[256] = {};
    GetWindowTextW(window, text, 256);
    // The whole title has to match. Titles over 255 characters arrive cut short and so do not
    // match.
    if (*search->title != text) {
        return TRUE;
    }
    search->found = window;
    // FALSE ends the enumeration, so the first match is kept.
    return FALSE;
}

} // namespace

// Looks at least once, then every 50 ms until the deadline, since a program just started has no
// window yet. Returns null if none appeared.
HWND findProcessWindow(DWORD processId, const std::wstring& title, std::chrono::milliseconds deadline)
{
    WindowSearch search{processId, &title, nullptr};
    const auto end = Clock::now() + deadline;
    for (;;) {
        EnumWindows(&matchWindow, reinterpret_cast<LPARAM>(&search));
        if (search.found != nullptr || Clock::now() >= end) {
            return search.found;
        }
        Sleep(50);
    }
}

namespace {

// Copies `width` by `height` pixels at x, y of `source` into a picture.
test::Picture copyPixels(HDC source, int x, int y, int width, int height)
{
    test::Picture image;
    if (source == nullptr || width <= 0 || height <= 0) {
        return image;
    }
    const BITMAPINFO info = win32::topDownBitmapInfo(width, height);
    void* bits = nullptr;
    const win32::UniqueBitmap bitmap(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    const win32::MemoryDc memory(source);
    if (!bitmap || memory.get() == nullptr) {
        return image;
    }
    {
        const win32::SelectedObject selected(memory.get(), bitmap.get());
        BitBlt(memory.get(), 0, 0, width, height, source, x, y, SRCCOPY);
        // GDI may queue its drawing; the pixels are read directly from memory below, so the copy
        // must be finished first.
        GdiFlush();
    }
    image.width = width;
    image.height = height;
    const auto* first = static_cast<const std::uint32_t*>(bits);
    image.pixels.assign(first, first + static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (std::uint32_t& pixel : image.pixels) {
        // The top byte carries no colour and GDI gives it no dependable value. Without it,
        // 0xFF102030 and 0x00102030 are both 0x102030, and whole pictures can be compared for
        // equality.
        pixel &= 0xFFFFFF;
    }
    return image;
}

} // namespace

// Redraws the window and its controls before copying. RDW_UPDATENOW has the painting done before
// the call returns, so no message loop is needed in between.
test::Picture grabClient(HWND window)
{
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    RECT client{};
    GetClientRect(window, &client);
    const win32::WindowDc dc(window);
    return copyPixels(dc.get(), 0, 0, client.right, client.bottom);
}

// Copies what is on the screen at that place, whichever window it belongs to.
test::Picture grabScreen(const RECT& area)
{
    const win32::WindowDc screen(nullptr);
    return copyPixels(screen.get(), area.left, area.top, area.right - area.left, area.bottom - area.top);
}

// Asks for no redraw and reads the screen, so the window has to be in view and uncovered for the
// picture to be its own.
test::Picture grabOtherClient(HWND window)
{
    RECT client{};
    GetClientRect(window, &client);
    // A RECT is treated as its two corner points, which turns client coordinates into screen
    // coordinates in one call.
    MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&client), 2);
    return grabScreen(client);
}

} // namespace tarvolin::wintest
