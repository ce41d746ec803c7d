// Captures the message boxes the plug-in shows, for the duration of a test.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/MessageBox.h"

class RecordingMessageBox : public MessageBoxPresenter {
public:
    struct Box {
        std::string text;
        std::string caption;
    };

    MessageBoxAnswer Show(const std::string& text, const std::string& caption, MessageBoxType type) override
    {
        std::lock_guard lock(m_Mutex);
        m_Boxes.push_back({text, caption});
        return type == MessageBoxType::Ok ? MessageBoxAnswer::Ok : MessageBoxAnswer::No;
    }

    std::vector<Box> Boxes()
    {
        std::lock_guard lock(m_Mutex);
        return m_Boxes;
    }

private:
    std::mutex m_Mutex;
    std::vector<Box> m_Boxes;
};

// Installs a recorder for the scope and puts the console presenter back.
class MessageBoxCapture {
public:
    MessageBoxCapture() { SetMessageBoxPresenter(m_pRecorder); }
    ~MessageBoxCapture() { SetMessageBoxPresenter(nullptr); }
    std::vector<RecordingMessageBox::Box> Boxes() { return m_pRecorder->Boxes(); }

private:
    std::shared_ptr<RecordingMessageBox> m_pRecorder = std::make_shared<RecordingMessageBox>();
};
