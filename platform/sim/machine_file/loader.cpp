// The whole of a machine file and the parts of its machine's system: Windows, the program,
// the clock, the registry.
#include <exception>

#include "context.h"
#include "platform/text.h"

namespace sim {
namespace machine_file {
namespace {

// Nesting deeper than any machine file needs is refused before it is parsed, so that no text
// can make the parser's work or memory grow without end.
constexpr int kMaxNesting = 32;

bool NestingWithin(std::string_view text, int limit) {
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

bool LoadWindows(LoadContext& context, Fields& top) {
    const json* object = nullptr;
    if (!top.Object("windows", object)) return false;
    if (object == nullptr) return true;
    Fields windows(context.problems, *object, "windows");
    WindowsVersion& version = context.machine.version();
    return windows.Number("major", version.major) && windows.Number("minor", version.minor) &&
           windows.Number("build", version.build) && windows.Number("servicePack", version.servicePackMajor) &&
           windows.Number("servicePackMinor", version.servicePackMinor) && windows.Boolean("is64Bit", version.is64Bit) &&
           windows.Boolean("programIs64Bit", version.programIs64Bit) && windows.Done();
}

bool LoadProgram(LoadContext& context, Fields& top) {
    std::string program;
    if (!top.Has("program")) return true;
    if (!top.Text("program", program)) return false;
    const std::wstring path = platform::Utf8ToWide(program);
    if (const auto refusal = context.machine.files().Refusal(path)) return top.Fail("program", *refusal);
    if (path.back() == L'\\') return top.Fail("program", "names a folder, not a program file");
    context.machine.SetModulePath(path);
    return true;
}

bool LoadClock(LoadContext& context, Fields& top) {
    std::uint64_t tickCount = context.machine.clock().NowMilliseconds();
    if (!top.Number("tickCount", tickCount)) return false;
    context.machine.clock().Set(tickCount);
    return true;
}

bool LoadRegistry(LoadContext& context, Fields& top) {
    const json* list = nullptr;
    if (!top.List("registry", list)) return false;
    auto keys = Elements(top, "registry", list);
    if (!keys) return false;
    for (Fields& key : *keys) {
        std::string path;
        std::size_t view = 0;
        const json* values = nullptr;
        if (!key.Required("key") || !key.Text("key", path) || !key.Choice("view", {"default", "64", "32"}, view) ||
            !key.Object("values", values) || !key.Done()) {
            return false;
        }
        const RegistryView views[] = {RegistryView::Default, RegistryView::Bits64, RegistryView::Bits32};
        if (values == nullptr) continue;
        for (const auto& [name, text] : values->items()) {
            if (!text.is_string()) return key.Fail("values", "must hold texts (\"" + name + "\" does not)");
            context.machine.registry().SetString(path, name, text.get<std::string>(), views[view]);
        }
    }
    return true;
}

bool Load(LoadContext& context, const json& description) {
    Fields top(context.problems, description, "");
    return LoadWindows(context, top) && LoadControllers(context, top) && LoadDevices(context, top) &&
           LoadVolumes(context, top) && LoadWmi(context, top) && LoadProgram(context, top) && LoadClock(context, top) &&
           LoadRegistry(context, top) && top.Done();
}

// nlohmann's messages start with their own identifier, which tells the reader nothing.
std::string ParseProblem(const json::parse_error& error) {
    std::string text = error.what();
    const std::size_t end = text.find("] ");
    return end == std::string::npos ? text : text.substr(end + 2);
}

}  // namespace
}  // namespace machine_file

MachineFileResult LoadMachineJson(Machine& machine, std::string_view text, const DataFileReader& readDataFile,
                                  std::string_view fileName) {
    using namespace machine_file;
    Problems problems{std::string(fileName)};
    if (!NestingWithin(text, kMaxNesting)) {
        problems.Fail("", "", "nests lists and objects more than " + std::to_string(kMaxNesting) + " deep");
        return {false, problems.Message()};
    }
    try {
        const json description = json::parse(text);
        if (!description.is_object()) {
            problems.Fail("", "", "must hold one object ({...})");
        } else {
            LoadContext context{machine, problems, readDataFile, {}, {}};
            Load(context, description);
        }
    } catch (const json::parse_error& error) {
        problems.Fail("", "", "is not valid JSON: " + ParseProblem(error));
    } catch (const std::exception& error) {
        // Running out of memory, say: the file is refused as a whole.
        problems.Fail("", "", std::string("cannot be loaded: ") + error.what());
    }
    if (problems.Failed()) return {false, problems.Message()};
    return {};
}

}  // namespace sim
