// Fuzz target: the headless UI script parser.
//
// The input is a script. A script that loads is the sum of its actions: loading each action
// alone succeeds and queues the same idle steps and browse results; one that fails loads nothing
// and names one of its actions. The loaded steps then run against two shown dialogs, and a box
// answers with one of the three answers and one trace line.
#include "fuzz/fuzz_support.h"
#include "platform/ui/headless/HeadlessScript.h"
#include "resources/Resources.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using fuzz::Check;
using fuzz::Quote;

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

std::vector<std::string_view> Actions(std::string_view script) {
    std::vector<std::string_view> actions;
    for (std::size_t pos = 0; pos <= script.size();) {
        const std::size_t end = std::min(script.find_first_of(";\n", pos), script.size());
        actions.push_back(script.substr(pos, end - pos));
        pos = end + 1;
    }
    return actions;
}

// Names for controls of the two dialogs the steps run against, as a program hands them over.
constexpr ui::tcScriptControlName CONTROL_NAMES[] = {
    {"next", IDC_NEXT},
    {"back", IDC_BACK},
    {"about", IDC_ABOUT},
};

struct Loaded {
    std::size_t steps = 0;
    std::size_t browses = 0;
};

void RunSteps(ui::tcHeadlessBackend& backend) {
    for (int id : {IDD_OPTIONS, IDD_PATHS}) {
        const DialogTemplate* dialog = FindDialogTemplate(id);
        Check(dialog != nullptr, "a dialog template is missing");
        backend.ShowWindow(backend.CreateDialogWindow(*dialog, nullptr), SW_SHOW);
    }
    while (!backend.idleSteps.empty()) {
        auto step = std::move(backend.idleSteps.front());
        backend.idleSteps.pop_front();
        step();
        MSG message;
        while (backend.PeekMessage(&message, true)) {
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view script(reinterpret_cast<const char*>(data), size);
    std::FILE* trace = std::tmpfile();
    Check(trace != nullptr, "cannot create the trace file");
    ui::tcHeadlessBackend backend;
    std::string error;
    const bool loaded = ui::LoadHeadlessScript(backend, script, error, trace, CONTROL_NAMES);

    if (!loaded) {
        Check(backend.idleSteps.empty() && backend.browseResults.empty() && !backend.onMessageBox,
              "script: a failed load left something loaded", Quote(script));
        bool named = false;
        for (std::string_view action : Actions(script)) {
            named = named || Trim(action) == error;
        }
        Check(!error.empty() && named, "script: the error is none of the script's actions",
              Quote(error));
        std::fclose(trace);
        return 0;
    }

    Loaded parts;
    for (std::string_view action : Actions(script)) {
        ui::tcHeadlessBackend alone;
        std::string why;
        Check(ui::LoadHeadlessScript(alone, action, why, nullptr, CONTROL_NAMES),
              "script: an action of a script that loads fails alone", Quote(action));
        parts.steps += alone.idleSteps.size();
        parts.browses += alone.browseResults.size();
    }
    Check(parts.steps == backend.idleSteps.size() && parts.browses == backend.browseResults.size(),
          "script: the whole loads other steps than its actions",
          std::to_string(backend.idleSteps.size()) + " steps and " +
              std::to_string(backend.browseResults.size()) + " browses, actions alone " +
              std::to_string(parts.steps) + " and " + std::to_string(parts.browses));

    RunSteps(backend);
    Check(static_cast<bool>(backend.onMessageBox), "script: a loaded script answers no box");
    ui::tcMessageBoxRecord box;
    box.text = "text";
    box.caption = "Create Path";
    box.type = MB_YESNO;
    const int answer = backend.onMessageBox(box);
    Check(answer == IDYES || answer == IDNO || answer == IDOK, "script: a box got no answer");
    std::fflush(trace);
    std::rewind(trace);
    const fuzz::Bytes lines = fuzz::ReadRest(trace);
    std::fclose(trace);
    Check(std::count(lines.begin(), lines.end(), '\n') == 1, "script: not one trace line a box");
    return 0;
}
