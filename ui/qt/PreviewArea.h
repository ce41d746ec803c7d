// The 400 × 400 preview area: paints the procedure's PaintList without smoothing and turns mouse
// presses, moves and releases into the procedure's messages.
#pragma once

#include <QWidget>

class QtDialogWindow;

class PreviewArea : public QWidget {
public:
    explicit PreviewArea(QtDialogWindow& window);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QtDialogWindow& m_Window;
};
