// The presenter used where there is no display: prints the box to standard error with its caption
// and answers OK, or No to a question.
#pragma once

#include "common/MessageBox.h"

class ConsoleMessageBox : public MessageBoxPresenter {
public:
    MessageBoxAnswer Show(const std::string& text, const std::string& caption, MessageBoxType type) override;
};
