// The whole of a machine file and the parts of its machine's system: Windows, the program,
// the clock, the registry.
#include <algorithm>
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

// Where the parser met a number too large for it to hold: the place and the field that hold
// it, found by a second parse that builds nothing and follows the members and elements it is
// in. The field is the innermost member; a list between it and the number is its own.
class NumberTooLargeFinder : public json::json_sax_t {
public:
    bool null() override { return Value(); }
    bool boolean(bool) override { return Value(); }
    bool number_integer(number_integer_t) override { return Value(); }
    bool number_unsigned(number_unsigned_t) override { return Value(); }
    bool number_float(number_float_t, const string_t&) override { return Value(); }
    bool string(string_t&) override { return Value(); }
    bool binary(binary_t&) override { return Value(); }
    bool start_object(std::size_t) override { return Start(true); }
    bool key(string_t& name) override {
        frames_.back().key = name;
        return true;
    }
    bool end_object() override { return End(); }
    bool start_array(std::size_t) override { return Start(false); }
    bool end_array() override { return End(); }
    bool parse_error(std::size_t, const std::string&, const json::exception&) override { return false; }

    // The place and the field, as Fields names them.
    std::pair<std::string, std::string> Where() const {
        std::size_t field = frames_.size();
        for (std::size_t i = 0; i < frames_.size(); ++i) {
            if (frames_[i].object) field = i;
        }
        std::string place;
        for (std::size_t i = 0; i < field; ++i) {
            if (frames_[i].object) {
                place.append(place.empty() ? "" : ".").append(frames_[i].key);
            } else {
                place.append("[" + std::to_string(frames_[i].elements) + "]");
            }
        }
        return {place, field < frames_.size() ? frames_[field].key : std::string()};
    }

private:
    struct Frame {
        bool object;
        std::string key;           // of an object: the member being read
        std::size_t elements = 0;  // of a list: the elements read
    };

    bool Value() {
        if (!frames_.empty() && !frames_.back().object) ++frames_.back().elements;
        return true;
    }
    bool Start(bool object) {
        frames_.push_back({object, {}, 0});
        return true;
    }
    bool End() {
        frames_.pop_back();
        return Value();
    }

    std::vector<Frame> frames_;
};

void NumberTooLarge(Problems& problems, std::string_view text) {
    constexpr std::string_view kProblem = "holds a number too large to be read";
    try {
        NumberTooLargeFinder finder;
        json::sax_parse(text.begin(), text.end(), &finder);
        const auto [place, field] = finder.Where();
        problems.Fail(place, field, kProblem);
    } catch (const std::exception&) {
        problems.Fail("", "", kProblem);
    }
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

// The root keys a program opens keys below; a key of the file names one of them first.
constexpr std::string_view kRootKeys[] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_USERS"};

bool StartsWithRootKey(std::string_view path) {
    const std::string_view root = path.substr(0, path.find('\\'));
    return std::ranges::any_of(kRootKeys, [&](std::string_view name) { return platform::EqualsIgnoreAsciiCase(root, name); });
}

std::string RootKeyList() {
    std::string list;
    for (std::size_t i = 0; i < std::size(kRootKeys); ++i) {
        list.append(i == 0 ? "" : i + 1 == std::size(kRootKeys) ? " or " : ", ").append(kRootKeys[i]);
    }
    return list;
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
        if (path.empty()) return key.Fail("key", "is empty; it must name a key");
        if (!StartsWithRootKey(path)) return key.Fail("key", "must start with a root key: " + RootKeyList());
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
    bool numberTooLarge = false;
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
    } catch (const json::out_of_range&) {
        // The parser's one range problem: a number beyond what a double holds.
        numberTooLarge = true;
    } catch (const std::exception& error) {
        // Running out of memory, say: the file is refused as a whole.
        problems.Fail("", "", std::string("cannot be loaded: ") + error.what());
    }
    if (numberTooLarge) NumberTooLarge(problems, text);
    if (problems.Failed()) return {false, problems.Message()};
    return {};
}

}  // namespace sim
