// A filter dialog's Qt window over the real procedure and preview renderer, shown and active, for
// tests and the screenshot program.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <functional>
#include <memory>

#include "ui/FilterDialogClient.h"
#include "ui/qt/QtDialogWindow.h"
#include "ui/qt/QtMessageBoxes.h"

// The preview run a test's dialog starts with, and its start values as the start flow hands them
// over: the trait's own, unless a test program specializes them (the plug-ins' own tests run
// Calmora's worker from the build folder, on the processor path).
template <class Plugin>
std::unique_ptr<FilterRun<typename Plugin::Params, typename Plugin::Settings>> QtTestRun()
{
    return Plugin::MakePreviewRun();
}

template <class Plugin>
void QtTestStartValues(DialogModel<typename Plugin::Params, typename Plugin::Settings>& model)
{
    model.m_PreviewParams = Plugin::DefaultParams();
    SetDefaults(model.m_PreviewSettings, Plugin::SettingsTable());
}

// Passes every message on, counting the timer messages that arrive while a message box is up.
class ObservedClient : public ModalClient {
public:
    explicit ObservedClient(ModalClient& inner) : m_Inner(inner) {}
    std::string Title() const override { return m_Inner.Title(); }
    std::vector<ControlInfo> Controls() const override { return m_Inner.Controls(); }
    void Attach(DialogWindow& window) override { m_Inner.Attach(window); }
    void Detach() override { m_Inner.Detach(); }
    PaintList PaintPreview() override { return m_Inner.PaintPreview(); }
    bool Handle(const DialogMessage& message) override
    {
        if (message.type == MessageType::Timer && MessageBoxShowing::Any())
            ++timersDuringBox;
        return m_Inner.Handle(message);
    }
    int timersDuringBox = 0;

private:
    ModalClient& m_Inner;
};

template <class Plugin>
struct QtDialogFixture {
    using Run = FilterRun<typename Plugin::Params, typename Plugin::Settings>;

    // host is viewed, not copied: it must outlive the fixture.
    explicit QtDialogFixture(const CImg& host, std::unique_ptr<Run> run = QtTestRun<Plugin>())
        : preview(std::move(run)), client(state), observed(client)
    {
        preview.m_HostImage.View(host, 0, 0);
        preview.m_HostLayout = {host.m_iChannels >= 3 ? 3 : 1, host.m_iChannels == 4};
        QtTestStartValues<Plugin>(model);
        if constexpr (Plugin::kConvertsWholeImage)
            preview.ConvertHostImage();
        state.m_pPreview = &preview;
        state.m_pModel = &model;
        window = std::make_unique<QtDialogWindow>(observed, nullptr);
        client.Attach(*window);
        window->show();
        active = QTest::qWaitForWindowActive(window.get());
        client.Handle(DialogMessage::Create());
    }
    ~QtDialogFixture()
    {
        client.Detach();
        window.reset();
        preview.Stop();
    }

    template <class W>
    W* Widget(int32_t id) const
    {
        return qobject_cast<W*>(window->Control(id));
    }

    // Lets the event loop run until the preview has collected its run.
    bool WaitForPreview(int milliseconds = 60000)
    {
        QElapsedTimer clock;
        clock.start();
        QTest::qWait(20);
        while (preview.IsRendering()) {
            if (clock.elapsed() > milliseconds)
                return false;
            QTest::qWait(10);
        }
        QTest::qWait(20); // the repaint that follows
        return true;
    }

    PreviewRenderer<Plugin> preview;
    DialogModel<typename Plugin::Params, typename Plugin::Settings> model;
    DialogState<Plugin> state;
    FilterDialogClient<Plugin> client;
    ObservedClient observed;
    std::unique_ptr<QtDialogWindow> window;
    bool active = false;
};

// A QApplication for a test program; offscreen unless the environment names a platform.
inline int RunQtTests(int argc, char** argv, const std::function<int()>& run)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    return run();
}
