// A stand-in for the wiping product's agent under Wine: it appends its command line to
// agent.log beside itself and ends with exit code 1 (no wipe is due).
#include <cstdio>
#include <string>

#include <windows.h>

int main() {
    char path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string log(path, length);
    log.resize(log.find_last_of('\\') + 1);
    log += "agent.log";
    if (std::FILE* file = std::fopen(log.c_str(), "ab")) {
        std::fprintf(file, "[%s]\n", GetCommandLineA());
        std::fclose(file);
    }
    return 1;
}
