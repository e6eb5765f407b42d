/*
 * Installs a dialog answerer that records each request, calls on_shown, and returns the answers in
 * order, then DIALOG_LEAVE; the destructor restores the replaced answerer.
 */
#include "dialog_script.h"

namespace lumba_test {

DialogScript::DialogScript(std::vector<int> answers) : answers_(std::move(answers))
{
    replaced_ = set_dialog_answerer([this](const DialogRequest &request) {
        asked_.push_back(request);
        if (on_shown) on_shown(request);
        const std::size_t n = asked_.size() - 1;
        return n < answers_.size() ? answers_[n] : DIALOG_LEAVE;
    });
}

DialogScript::~DialogScript() { set_dialog_answerer(std::move(replaced_)); }

}  // namespace lumba_test
