// The text form of a headless user: parsed into idle steps, box rules and browse results.
#include "platform/ui/headless/HeadlessScript.h"

#include <charconv>
#include <map>
#include <memory>
#include <vector>

namespace ui {

namespace {

// Carriage returns count as blanks so that scripts with CR LF line ends parse too, since actions
// are split at the line feed only. The result is a view into the caller's text, not a copy.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

/// Splits off the first word.
std::string_view NextWord(std::string_view& text) {
    // The caller's view is advanced past the word: "type 12 abc" yields "type" and leaves "12
    // abc". After the last word it is left empty, which the rest.empty() checks of the parser
    // depend on.
    text = Trim(text);
    size_t end = text.find_first_of(" \t");
    std::string_view word = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : Trim(text.substr(end));
    return word;
}

// The caller's names are tried first, which is what lets them redefine ok and cancel. A number
// must fill the whole word, so "12x" fails, as does an empty word. On failure id may still have
// been written, so use it only after true.
bool ParseControl(std::string_view word, std::span<const tcScriptControlName> controls, int& id) {
    for (const tcScriptControlName& control : controls) {
        if (control.name == word) {
            id = control.id;
            return true;
        }
    }
    if (word == "ok" || word == "cancel") {
        id = word == "ok" ? IDOK : IDCANCEL;
        return true;
    }
    auto [end, problem] = std::from_chars(word.data(), word.data() + word.size(), id);
    return problem == std::errc() && end == word.data() + word.size();
}

// Leaves answer untouched when the word is unknown.
bool ParseAnswer(std::string_view word, int& answer) {
    if (word == "yes") {
        answer = IDYES;
    } else if (word == "no") {
        answer = IDNO;
    } else if (word == "ok") {
        answer = IDOK;
    } else {
        return false;
    }
    return true;
}

/// The newest visible dialog, optionally one that has the control.
HWND TopDialog(tcHeadlessBackend& backend, int control = 0) {
    // Walks the list from its end, where the newest dialog is expected. Control 0 means no filter;
    // the result is null when nothing fits.
    std::vector<HWND> shown = backend.VisibleDialogs();
    for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
        if (control == 0 || backend.GetDlgItem(*it, control) != nullptr) {
            return *it;
        }
    }
    return nullptr;
}

// Parsed rules and defaults yield only IDYES, IDNO or IDOK, so the default case stands for IDOK.
const char* AnswerName(int answer) {
    switch (answer) {
    case IDYES:
        return "yes";
    case IDNO:
        return "no";
    default:
        return "ok";
    }
}

} // namespace

bool LoadHeadlessScript(tcHeadlessBackend& backend, std::string_view script, std::string& error,
                        std::FILE* trace, std::span<const tcScriptControlName> controls) {
    // Everything is collected locally and handed to the backend only after the whole script has
    // parsed, so a bad action leaves the backend unchanged.
    std::deque<std::function<void()>> steps;
    // Shared because the message box callback outlives this function and its copies should use one
    // map.
    auto rules = std::make_shared<std::map<std::string, int>>();
    std::deque<tcBrowseResult> browses;
    tcHeadlessBackend* b = &backend;

    while (!script.empty()) {
        // A separator ends an action wherever it stands, so captions, paths and typed text cannot
        // contain ';'. It ends a comment as well: "# note; quit" still runs quit.
        size_t end = script.find_first_of(";\n");
        std::string_view action = Trim(script.substr(0, end));
        script = end == std::string_view::npos ? std::string_view() : script.substr(end + 1);
        if (action.empty() || action.front() == '#') {
            continue;
        }
        std::string_view rest = action;
        std::string_view verb = NextWord(rest);
        int id = 0;
        // The order of the conditions matters: NextWord takes the control off rest before
        // rest.empty() is asked, so "click 5 6" is rejected. Other verbs stop at the first test
        // and leave rest whole for the later branches.
        if (verb == "click" && ParseControl(NextWord(rest), controls, id) && rest.empty()) {
            // The dialog is looked up when the step runs, since the one meant usually does not
            // exist yet while the script loads.
            steps.push_back([b, id] { b->Click(TopDialog(*b, id), id); });
        } else if (verb == "key" && (rest == "enter" || rest == "escape")) {
            const UINT key = rest == "enter" ? VK_RETURN : VK_ESCAPE;
            steps.push_back([b, key] { b->PressKey(TopDialog(*b), key); });
        } else if (verb == "close" && rest.empty()) {
            steps.push_back([b] { b->ClickCloseBox(TopDialog(*b)); });
        } else if (verb == "type" && ParseControl(NextWord(rest), controls, id)) {
            // The text is copied into the step because rest only points into the script, which may
            // be gone by then. With no text after the control, the box is emptied.
            steps.push_back(
                [b, id, text = std::string(rest)] { b->TypeText(TopDialog(*b, id), id, text); });
        } else if (verb == "answer" && rest.find('=') != std::string_view::npos) {
            // Splitting at the last '=' lets a caption contain one: "A=B=no" answers no for "A=B".
            // When a caption is given twice, the later rule wins.
            const size_t equals = rest.rfind('=');
            int answer = 0;
            if (!ParseAnswer(Trim(rest.substr(equals + 1)), answer)) {
                error = std::string(action);
                return false;
            }
            (*rules)[std::string(Trim(rest.substr(0, equals)))] = answer;
        } else if (verb == "browse" && !rest.empty()) {
            // The whole rest is the path, so it may contain spaces.
            browses.push_back(rest == "cancel" ? tcBrowseResult{}
                                               : tcBrowseResult{true, std::string(rest), true,
                                                                std::string(rest)});
        } else if (verb == "quit" && rest.empty()) {
            steps.push_back([b] { b->PostMessage(MSG{nullptr, WM_QUIT, 0, 0}); });
        } else {
            error = std::string(action);
            return false;
        }
    }

    // Steps and browse results are appended behind those already queued, while the box callback
    // below replaces the earlier one.
    for (auto& step : steps) {
        backend.idleSteps.push_back(std::move(step));
    }
    for (auto& browse : browses) {
        backend.browseResults.push_back(std::move(browse));
    }
    // With this callback set, the backend does not use messageBoxAnswers and records each box as
    // scripted, even one that gets the default answer. trace is kept as a plain pointer, so the
    // file must stay open as long as boxes can appear.
    backend.onMessageBox = [rules, trace](const tcMessageBoxRecord& box) {
        int answer = (box.type & MB_TYPEMASK) == MB_YESNO ? IDYES : IDOK;
        // The caption must match exactly, including case.
        if (auto it = rules->find(box.caption); it != rules->end()) {
            answer = it->second;
        }
        if (trace != nullptr) {
            std::fprintf(trace, "box: %s: %s -> %s\n", box.caption.c_str(), box.text.c_str(),
                         AnswerName(answer));
        }
        return answer;
    };
    return true;
}

} // namespace ui
