// The tool started with CreateProcessW: its standard streams are files, its words quoted as the C runtime reads
// them back.
#include "support/run_tool_windows.hpp"

#include <windows.h>

#include <cwchar>
#include <stdexcept>
#include <string>

#include "platform/windows/wide_text.hpp"

namespace bft {

namespace fs = std::filesystem;

namespace {

// One word, quoted so that the runtime's parser gives it back unchanged: backslashes are literal except before
// a quote, where each is doubled.
std::wstring quoted(const std::wstring& word) {
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : word) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(2 * backslashes, L'\\');
    return out + L"\"";
}

HANDLE inheritable(const fs::path& path, DWORD access, DWORD creation) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, creation,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::string text_of(const fs::path& path) {
    Bytes bytes = read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

// The test's environment without SOURCE_DATE_EPOCH and the names `set` holds, then those: "NAME=value" strings,
// each ended by a zero, and an empty one at the end. Names are told apart regardless of letter case, as the system
// does; those of the drives' folders begin with '='.
std::wstring environment_block(const std::vector<std::string>& set) {
    auto name_of = [](std::wstring_view v) { return std::wstring(v.substr(0, v.find(L'=', 1))); };
    std::vector<std::wstring> names{L"SOURCE_DATE_EPOCH"};
    for (const std::string& v : set) names.push_back(name_of(bf::windows::widen(v)));
    std::wstring block;
    wchar_t* all = GetEnvironmentStringsW();
    for (const wchar_t* v = all; *v; v += std::wcslen(v) + 1) {
        bool replaced = false;
        for (const std::wstring& name : names) replaced = replaced || _wcsicmp(name_of(v).c_str(), name.c_str()) == 0;
        if (!replaced) (block += v) += L'\0';
    }
    FreeEnvironmentStringsW(all);
    for (const std::string& v : set) (block += bf::windows::widen(v)) += L'\0';
    return block += L'\0';
}

// `interrupted` is cleared when the event could not be sent.
ToolRun run_process(const std::vector<std::string>& args, const std::string& input, const fs::path& cwd,
                    const std::vector<std::string>& environment, const std::function<bool()>& interrupt_when,
                    bool* interrupted) {
    TempDir io;
    write_file(io / "stdin", to_bytes(input));
    std::wstring line = quoted(bf::windows::widen(BRICKFITTER_EXE));
    for (const std::string& a : args) line += L" " + quoted(bf::windows::widen(a));
    HANDLE in = inheritable(io / "stdin", GENERIC_READ, OPEN_EXISTING);
    HANDLE out = inheritable(io / "stdout", GENERIC_WRITE, CREATE_ALWAYS);
    HANDLE err = inheritable(io / "stderr", GENERIC_WRITE, CREATE_ALWAYS);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    // Console events reach only processes on the sender's console: the tool gets this process's, made if need be.
    if (interrupt_when) AllocConsole();
    PROCESS_INFORMATION process{};
    DWORD flags = CREATE_UNICODE_ENVIRONMENT | (interrupt_when ? CREATE_NEW_PROCESS_GROUP : 0);
    std::wstring variables = environment_block(environment);
    // Under Wine on a loaded machine a process now and then fails to start; a later try starts it.
    BOOL started = FALSE;
    DWORD error = 0;
    for (int attempt = 0; attempt < 3 && !started; ++attempt) {
        if (attempt > 0) Sleep(200);
        started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, flags, variables.data(),
                                 cwd.empty() ? nullptr : cwd.c_str(), &startup, &process);
        if (!started) error = GetLastError();
    }
    CloseHandle(in);
    CloseHandle(out);
    CloseHandle(err);
    if (!started)
        throw std::runtime_error("cannot start " + std::string(BRICKFITTER_EXE) + " (error " + std::to_string(error) +
                                 ")");
    while (interrupt_when && WaitForSingleObject(process.hProcess, 1) == WAIT_TIMEOUT) {
        if (!interrupt_when()) continue;
        if (!GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, process.dwProcessId)) *interrupted = false;
        break;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    ToolRun run;
    run.out = text_of(io / "stdout");
    run.err = text_of(io / "stderr");
    run.status = static_cast<int>(code);
    split_summary(run);
    return run;
}

}  // namespace

// The faults are the POSIX ones (file size limits, signals, /dev/full): a test that asks for them is skipped here.
ToolRun run_tool(const std::vector<std::string>& args, const std::string& input, const fs::path& cwd,
                 const ToolFaults& faults) {
    if (faults.file_size_limit != 0 || faults.kill_after_us >= 0 || faults.kill_when || !faults.stdout_file.empty())
        throw std::logic_error("the tool's faults are forced on POSIX systems only");
    return run_process(args, input, cwd, faults.environment, nullptr, nullptr);
}

std::optional<ToolRun> run_tool_interrupted(const std::vector<std::string>& args, const fs::path& cwd,
                                            const std::function<bool()>& when) {
    bool interrupted = true;
    ToolRun run = run_process(args, "", cwd, {}, when, &interrupted);
    if (!interrupted) return std::nullopt;
    return run;
}

}  // namespace bft
