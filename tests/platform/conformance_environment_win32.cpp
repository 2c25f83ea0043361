// The Wine prefix that tools/test prepares: OCULON_TEST_DISK names a device linked to an image
// file that holds the pattern.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "conformance_environment.h"

#include <windows.h>

namespace conformance {
namespace {

std::wstring EnvironmentVariable(const wchar_t* name) {
    const wchar_t* value = _wgetenv(name);
    return value != nullptr ? value : L"";
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

class WineEnvironment : public Environment {
public:
    std::wstring DiskPath() const override {
        const std::wstring disk = EnvironmentVariable(L"OCULON_TEST_DISK");
        return disk.empty() ? L"\\\\.\\PhysicalDrive5" : disk;
    }
    // Wine's stand-in for the first drive: it answers queries, though not reads.
    std::wstring QueryDiskPath() const override { return L"\\\\.\\PhysicalDrive0"; }
    std::wstring MissingDevicePath() const override { return L"\\\\.\\PhysicalDrive61"; }
    std::wstring ScratchFolder() const override {
        wchar_t path[MAX_PATH] = {};
        DWORD length = ::GetTempPathW(MAX_PATH, path);
        while (length > 0 && path[length - 1] == L'\\') --length;
        return std::wstring(path, length);
    }
    std::wstring ProgramFileName() const override { return L"platform_conformance_tests.exe"; }
    std::string HelperProgramPath() const override {
        char path[MAX_PATH] = {};
        const DWORD length = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
        std::string folder(path, length);
        folder.resize(folder.find_last_of('\\') + 1);
        return folder + "conformance_helper.exe";
    }
    void PlaceHelperCopy(const std::wstring& fileName) override {
        ::CopyFileW((ProgramFolder() + L"conformance_helper.exe").c_str(), (ProgramFolder() + fileName).c_str(), FALSE);
    }
    // A copy that ran may still be ending: its file goes once the process has let it go.
    void RemoveHelperCopy(const std::wstring& fileName) override {
        const std::wstring copy = ProgramFolder() + fileName;
        for (int attempt = 0; attempt < 100 && !::DeleteFileW(copy.c_str()); ++attempt) ::Sleep(100);
    }
    std::string ReadFileBytes(const std::wstring& path) const override {
        std::unique_ptr<std::FILE, FileCloser> file(_wfopen(path.c_str(), L"rb"));
        if (!file) return {};
        std::string bytes;
        char buffer[4096];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof(buffer), file.get())) > 0) bytes.append(buffer, n);
        return bytes;
    }
    bool IsWine() const override {
        const HMODULE ntdll = ::GetModuleHandleW(L"ntdll");
        return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
    }

private:
    // The folder of the running test program, with its trailing backslash.
    static std::wstring ProgramFolder() {
        wchar_t path[MAX_PATH] = {};
        const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
        std::wstring folder(path, length);
        folder.resize(folder.find_last_of(L'\\') + 1);
        return folder;
    }
};

}  // namespace

std::unique_ptr<Environment> MakeEnvironment() { return std::make_unique<WineEnvironment>(); }

}  // namespace conformance
