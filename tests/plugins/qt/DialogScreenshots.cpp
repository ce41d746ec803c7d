// Renders both filter dialogs (a finished preview of a picture in each display mode) and the
// progress dialog to PNG files: dialog_screenshots PICTURE FOLDER.
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "filterhost/PngFile.h"
#include "tests/plugins/qt/QtPluginFixture.h"
#include "ui/qt/QtProgressView.h"

namespace {

CImg ToHostImage(const filterhost::FileImage& file)
{
    CImg image;
    image.Allocate(file.width, file.height, file.BytesPerSample(), file.Channels());
    for (int y = 0; y < file.height; ++y)
        std::memcpy(image.Row(y), file.Row(y), file.RowBytes());
    return image;
}

bool Differs(const CImg& a, const CImg& b)
{
    if (a.m_iWidth != b.m_iWidth || a.m_iHeight != b.m_iHeight)
        return true;
    for (int y = 0; y < a.m_iHeight; ++y)
        if (std::memcmp(a.Row(y), b.Row(y), static_cast<size_t>(a.RowBytes())) != 0)
            return true;
    return false;
}

// Mean absolute difference per byte, to tell how much the shown result differs from the source.
double MeanDifference(const CImg& a, const CImg& b)
{
    if (a.m_iWidth != b.m_iWidth || a.m_iHeight != b.m_iHeight || a.RowBytes() != b.RowBytes())
        return -1;
    double sum = 0;
    for (int y = 0; y < a.m_iHeight; ++y)
        for (int x = 0; x < a.RowBytes(); ++x)
            sum += std::abs(int(a.Row(y)[x]) - int(b.Row(y)[x]));
    return sum / (double(a.m_iHeight) * a.RowBytes());
}

bool Save(QWidget* widget, const std::string& path)
{
    const bool saved = widget->grab().save(QString::fromStdString(path), "PNG");
    std::fprintf(stderr, "%s %s\n", saved ? "wrote" : "could not write", path.c_str());
    return saved;
}

template <class Plugin>
bool RenderFilterDialog(const CImg& host, const std::string& folder, const char* name)
{
    QtDialogFixture<Plugin> dialog(host);
    bool ok = true;
    const char* modes[] = {"normal", "inside", "side-by-side"};
    for (int32_t mode = 0; mode < 3; ++mode) {
        dialog.window->SetSelection(control::kDisplayMode, mode);
        dialog.client.Handle(DialogMessage::Command(control::kDisplayMode, kCodeSelChange));
        ok &= dialog.WaitForPreview();
        if (dialog.preview.m_ResultTile.Empty() ||
            !Differs(dialog.preview.m_ResultTile.m_Image, dialog.preview.m_SourceTile.m_Image)) {
            std::fprintf(stderr, "%s: the preview shows no processed result\n", name);
            ok = false;
        }
        const double difference = MeanDifference(dialog.preview.m_ResultTile.m_Image,
                                                 dialog.preview.m_SourceTile.m_Image);
        if (difference >= 0) // Acutix's source is the whole image, not a tile
            std::fprintf(stderr, "%s %s: the result differs from the source by %.2f per byte\n", name, modes[mode],
                         difference);
        ok &= Save(dialog.window.get(), folder + "/" + name + "-" + modes[mode] + ".png");
    }
    return ok;
}

class ForeverTask : public ProgressTask {
public:
    void Start() override {}
    bool Poll(float& progress) override
    {
        progress = 0.4f;
        return false;
    }
};

bool RenderProgressDialog(const std::string& folder)
{
    ForeverTask task;
    QtProgressView view;
    bool ok = false;
    QTimer::singleShot(300, [&] {
        QWidget* box = QApplication::activeModalWidget();
        if (!box)
            return;
        ok = Save(box, folder + "/progress.png");
        if (auto* cancel = box->findChild<QPushButton*>("2"))
            cancel->click();
    });
    view.Run(task, "Removing noise...");
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: dialog_screenshots PICTURE FOLDER\n");
        return 2;
    }
    const std::string folder = argv[2];
    CImg host;
    try {
        host = ToHostImage(filterhost::ReadPng(argv[1]));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "dialog_screenshots: %s\n", e.what());
        return 1;
    }
    return RunQtTests(argc, argv, [&] {
        bool ok = RenderFilterDialog<CalmoraDialog>(host, folder, "calmora");
        ok &= RenderFilterDialog<AcutixDialog>(host, folder, "acutix");
        ok &= RenderProgressDialog(folder);
        return ok ? 0 : 1;
    });
}
