// The plug-ins' own messages during a call. Without a dialog toolkit a plug-in shows its message
// boxes on standard error ("Calmora: text"), then returns userCanceledErr as a cancel does; the
// bridge needs the text to tell a refused run from a user's cancel and to hand it to GIMP. While
// one of these lives, standard error goes into a file of its own; Take restores it, passes on what
// was written and returns the plug-ins' message lines.
#pragma once

#include <string>

namespace gimpfilter {

class PluginMessages {
public:
    PluginMessages();
    ~PluginMessages();
    PluginMessages(const PluginMessages&) = delete;
    PluginMessages& operator=(const PluginMessages&) = delete;

    // The text of each line that starts with caption + ": ", joined by newlines; empty when none.
    std::string Take(const std::string& caption);

private:
    void Restore();

    int m_iSaved = -1;
    int m_iCapture = -1;
    std::string m_sWritten;
};

} // namespace gimpfilter
