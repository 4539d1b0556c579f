/*
 * Asks Windows directly for what the tests check and returns it as JUCE values or plain pointers,
 * so callers need no Windows types. Window searches pass a small struct through an enumeration
 * callback, which fills in the result and stops at the first match. Captures copy from the screen,
 * not from the window, so a window has to be visible and uncovered when its picture is taken. The
 * program run builds on both: it polls for a window, captures it until enough colours show, then
 * closes it and waits for the exit.
 */
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <tlhelp32.h>

#include "Win32Support.h"

#include <pluginterfaces/base/ipluginbase.h>

#include <set>

namespace win32
{
namespace
{
// Copies a rectangle of the source into a bitmap whose memory this process can read, then pixel by
// pixel into a JUCE image. An empty rectangle or a failed GDI call gives a null image.
juce::Image captureRegion (HDC source, int x, int y, int width, int height)
{
    if (width <= 0 || height <= 0)
        return {};

    BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof (info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;

    void* bits = nullptr;
    auto* memory = CreateCompatibleDC (source);
    auto* bitmap = CreateDIBSection (source, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    juce::Image image;
    if (memory != nullptr && bitmap != nullptr)
    {
        auto* previous = SelectObject (memory, bitmap);
        if (BitBlt (memory, 0, 0, width, height, source, x, y, SRCCOPY))
        {
            // GDI may batch its calls, so the copy has to be flushed before the bitmap's memory is
            // read directly.
            GdiFlush();
            image = juce::Image (juce::Image::RGB, width, height, false);
            const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
            for (int row = 0; row < height; ++row)
                for (int column = 0; column < width; ++column)
                {
                    // At 32 bits a pixel, rows have no padding, so row * width + column is the
                    // index. A value of 0x0010131C gives red 0x10, green 0x13 and blue 0x1C; the
                    // top byte is ignored.
                    const auto bgrx = static_cast<const uint32_t*> (bits)[row * width + column];
                    pixels.setPixelColour (column, row, juce::Colour ((juce::uint8) (bgrx >> 16), (juce::uint8) (bgrx >> 8), (juce::uint8) bgrx));
                }
        }
        // A bitmap can't be deleted while selected into a device context, so the old one goes back
        // first.
        SelectObject (memory, previous);
    }
    if (bitmap != nullptr) DeleteObject (bitmap);
    if (memory != nullptr) DeleteDC (memory);
    return image;
}

struct SizeSearch
{
    int width, height;
    HWND found = nullptr;
};

BOOL CALLBACK matchSize (HWND window, LPARAM data)
{
    auto& search = *reinterpret_cast<SizeSearch*> (data);
    RECT r {};
    if (GetClientRect (window, &r) && r.right - r.left == search.width && r.bottom - r.top == search.height)
    {
        search.found = window;
        return FALSE;
    }
    return TRUE;
}

struct ProcessWindowSearch
{
    DWORD processId;
    std::wstring title;
    HWND found = nullptr;
};

BOOL CALLBACK matchProcess (HWND window, LPARAM data)
{
    auto& search = *reinterpret_cast<ProcessWindowSearch*> (data);
    DWORD owner = 0;
    GetWindowThreadProcessId (window, &owner);
    wchar_t title[256] {};
    GetWindowTextW (window, title, 256);
    // All three have to hold: a process may own hidden windows, and another process may have a
    // window with the same title.
    if (owner == search.processId && IsWindowVisible (window) && search.title == title)
    {
        search.found = window;
        return FALSE;
    }
    return TRUE;
}

juce::String fromVst3 (const char* text, size_t size)
{
    // The fixed-size fields need not end in a zero when full, so the length stops at the field's
    // size.
    return juce::String (juce::CharPointer_UTF8 (text), strnlen (text, size));
}
}

// Counts exact ARGB values, so two shades one step apart are two colours. A null image has no
// pixels and gives 0, which keeps a caller that waits for the first paint waiting.
int colourCount (const juce::Image& image)
{
    std::set<juce::uint32> colours;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            colours.insert (image.getPixelAt (x, y).getARGB());
    return (int) colours.size();
}

juce::Image captureWindow (void* window)
{
    auto* hwnd = static_cast<HWND> (window);
    RECT r {};
    if (! GetWindowRect (hwnd, &r))
        return {};
    auto* screen = GetDC (nullptr);
    auto image = captureRegion (screen, r.left, r.top, r.right - r.left, r.bottom - r.top);
    ReleaseDC (nullptr, screen);
    return image;
}

void* findDescendantOfSize (void* parent, int width, int height)
{
    SizeSearch search { width, height };
    EnumChildWindows (static_cast<HWND> (parent), matchSize, reinterpret_cast<LPARAM> (&search));
    return search.found;
}

void click (void* window, int x, int y)
{
    // Through the system's input queue, as the mouse itself clicks: moved there, pressed, released.
    POINT p { x, y };
    ClientToScreen (static_cast<HWND> (window), &p);
    SetCursorPos (p.x, p.y);

    INPUT inputs[3] {};
    const auto screenWidth = GetSystemMetrics (SM_CXSCREEN), screenHeight = GetSystemMetrics (SM_CYSCREEN);
    for (auto& input : inputs)
    {
        input.type = INPUT_MOUSE;
        // Absolute mouse positions run from 0 to 65535 across the main screen: on one 1920 pixels
        // wide, x = 0 gives 0 and x = 1919 gives 65535.
        input.mi.dx = MulDiv (p.x, 65535, screenWidth - 1);
        input.mi.dy = MulDiv (p.y, 65535, screenHeight - 1);
    }
    inputs[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    // Without the move flag the buttons act where the pointer already is, so the move has to come
    // first.
    inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_ABSOLUTE;
    inputs[2].mi.dwFlags = MOUSEEVENTF_LEFTUP | MOUSEEVENTF_ABSOLUTE;
    SendInput (3, inputs, sizeof (INPUT));
}

std::map<juce::String, int> threadsByModule()
{
    // The start address of a thread, as Windows reports it to debuggers.
    using QueryThread = LONG (NTAPI*) (HANDLE, int, PVOID, ULONG, PULONG);
    constexpr int threadQuerySetWin32StartAddress = 9;
    const auto query = reinterpret_cast<QueryThread> (reinterpret_cast<void*> (GetProcAddress (GetModuleHandleW (L"ntdll.dll"), "NtQueryInformationThread")));

    std::map<juce::String, int> threads;
    const auto self = GetCurrentProcessId();
    // A thread snapshot covers the whole system, whatever process ID is passed, so the loop has to
    // pick out this process's threads.
    auto* snapshot = CreateToolhelp32Snapshot (TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE || query == nullptr)
        return threads;

    THREADENTRY32 entry {};
    entry.dwSize = sizeof (entry);
    for (auto more = Thread32First (snapshot, &entry); more; more = Thread32Next (snapshot, &entry))
    {
        if (entry.th32OwnerProcessID != self)
            continue;

        // Stays when a lookup below fails, so a thread is counted even if its module can't be
        // told.
        juce::String module ("?");
        if (auto* thread = OpenThread (THREAD_QUERY_INFORMATION, FALSE, entry.th32ThreadID))
        {
            void* start = nullptr;
            HMODULE owner = nullptr;
            wchar_t path[MAX_PATH] {};
            // Zero is the status for success. The address is then mapped to the module containing
            // it, without raising that module's reference count, which would keep it loaded after
            // its owner freed it.
            if (query (thread, threadQuerySetWin32StartAddress, &start, sizeof (start), nullptr) == 0
                && GetModuleHandleExW (GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                       static_cast<LPCWSTR> (start), &owner)
                && GetModuleFileNameW (owner, path, MAX_PATH) > 0)
                module = juce::File (juce::String (path)).getFileName();
            CloseHandle (thread);
        }
        ++threads[module];
    }
    CloseHandle (snapshot);
    return threads;
}

Vst3Module readVst3Module (const juce::File& dll)
{
    Vst3Module result;
    auto* module = LoadLibraryW (dll.getFullPathName().toWideCharPointer());
    if (module == nullptr)
    {
        result.error = "LoadLibrary failed with error " + juce::String ((int) GetLastError());
        return result;
    }

    for (auto* name : { "GetPluginFactory", "InitDll", "ExitDll" })
        if (GetProcAddress (module, name) != nullptr)
            result.exports.add (name);

    using InitDll = bool (*)();
    using GetFactory = Steinberg::IPluginFactory* (*)();
    auto init = reinterpret_cast<InitDll> (reinterpret_cast<void*> (GetProcAddress (module, "InitDll")));
    auto exit = reinterpret_cast<InitDll> (reinterpret_cast<void*> (GetProcAddress (module, "ExitDll")));
    auto getFactory = reinterpret_cast<GetFactory> (reinterpret_cast<void*> (GetProcAddress (module, "GetPluginFactory")));

    // The module's own initialisation has to run before its factory is asked for; its counterpart
    // runs after the factory is released and before the DLL is unloaded.
    if (init != nullptr)
        init();

    if (auto* factory = getFactory != nullptr ? getFactory() : nullptr)
    {
        Steinberg::PFactoryInfo info {};
        if (factory->getFactoryInfo (&info) == Steinberg::kResultOk)
            result.factoryVendor = fromVst3 (info.vendor, sizeof (info.vendor));

        Steinberg::IPluginFactory2* factory2 = nullptr;
        // Leaves the pointer null when the factory lacks the newer interface; the loop then falls
        // back to the basic class info, which has no vendor, version or subcategories.
        factory->queryInterface (Steinberg::IPluginFactory2::iid, (void**) &factory2);

        for (Steinberg::int32 i = 0; i < factory->countClasses(); ++i)
        {
            Vst3Class entry;
            Steinberg::PClassInfo2 info2 {};
            Steinberg::PClassInfo basic {};
            if (factory2 != nullptr && factory2->getClassInfo2 (i, &info2) == Steinberg::kResultOk)
            {
                entry.category = fromVst3 (info2.category, sizeof (info2.category));
                entry.name = fromVst3 (info2.name, sizeof (info2.name));
                entry.vendor = fromVst3 (info2.vendor, sizeof (info2.vendor));
                entry.version = fromVst3 (info2.version, sizeof (info2.version));
                entry.subCategories = fromVst3 (info2.subCategories, sizeof (info2.subCategories));
                entry.classId.append (info2.cid, sizeof (info2.cid));
            }
            else if (factory->getClassInfo (i, &basic) == Steinberg::kResultOk)
            {
                entry.category = fromVst3 (basic.category, sizeof (basic.category));
                entry.name = fromVst3 (basic.name, sizeof (basic.name));
                entry.classId.append (basic.cid, sizeof (basic.cid));
            }
            result.classes.push_back (entry);
        }

        if (factory2 != nullptr)
            factory2->release();
        factory->release();
    }
    else
    {
        result.error = "no plug-in factory";
    }

    if (exit != nullptr)
        exit();
    FreeLibrary (module);
    return result;
}

ProgramRun startShowAndClose (const juce::File& program, const juce::String& title, int timeoutMs)
{
    ProgramRun run;
    STARTUPINFOW startup {};
    startup.cb = sizeof (startup);
    PROCESS_INFORMATION process {};
    auto commandLine = ("\"" + program.getFullPathName() + "\"").toWideCharPointer();
    std::wstring mutableCommandLine (commandLine);

    if (! CreateProcessW (nullptr, mutableCommandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          program.getParentDirectory().getFullPathName().toWideCharPointer(), &startup, &process))
    {
        run.error = "could not start " + program.getFullPathName() + ": error " + juce::String ((int) GetLastError());
        return run;
    }

    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    HWND window = nullptr;
    // Waiting on the process is also the pause between looks: it times out after 100 ms while the
    // program runs, and ends the loop at once if the program exits before showing a window.
    while (window == nullptr && juce::Time::getMillisecondCounter() < deadline
           && WaitForSingleObject (process.hProcess, 100) == WAIT_TIMEOUT)
    {
        ProcessWindowSearch search { process.dwProcessId, title.toWideCharPointer() };
        EnumWindows (matchProcess, reinterpret_cast<LPARAM> (&search));
        window = search.found;
    }

    if (window == nullptr)
    {
        run.error = "the program showed no window titled \"" + title + "\"";
    }
    else
    {
        // Until the first paint has reached the screen: more than a few colours in the window.
        for (int waited = 0; waited < 10000; waited += 250)
        {
            // The last capture is kept even if the colours never pass 50, so the caller still has
            // a picture to look at.
            run.screenshot = captureWindow (window);
            if (colourCount (run.screenshot) > 50)
                break;
            Sleep (250);
        }
        wchar_t title[256] {};
        GetWindowTextW (window, title, 256);
        run.windowTitle = juce::String (title);
        RECT r {};
        GetWindowRect (window, &r);
        run.windowWidth = r.right - r.left;
        run.windowHeight = r.bottom - r.top;
        PostMessageW (window, WM_CLOSE, 0, 0);
    }

    // What is left of the timeout, but at least a second. With 60000 ms given and 4000 used, 56000
    // remain; at 61000 the unsigned difference becomes -1000 as an int and 1000 is used.
    const auto remaining = (DWORD) juce::jmax (1000, (int) (deadline - juce::Time::getMillisecondCounter()));
    run.exited = WaitForSingleObject (process.hProcess, remaining) == WAIT_OBJECT_0;
    if (run.exited)
    {
        GetExitCodeProcess (process.hProcess, &run.exitCode);
    }
    else
    {
        // The exit code then stays 0, so only the exited flag tells a killed program from a clean
        // exit. Termination isn't immediate, hence the short wait before the handles are closed.
        TerminateProcess (process.hProcess, 1);
        WaitForSingleObject (process.hProcess, 5000);
    }
    CloseHandle (process.hThread);
    CloseHandle (process.hProcess);
    return run;
}
}
