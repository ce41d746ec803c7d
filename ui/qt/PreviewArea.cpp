/*
 * Draws the preview and passes mouse input on, deciding nothing about either. Each paint asks the
 * window for a fresh list and draws it in device pixels: background, frame, image, then black
 * fills. Mouse events go to the window with their position in this widget's logical coordinates,
 * and the window converts them.
 */
#include "ui/qt/PreviewArea.h"

#include <QContextMenuEvent>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include "ui/ControlIds.h"
#include "ui/qt/QtDialogWindow.h"

PreviewArea::PreviewArea(QtDialogWindow& window) : QWidget(&window), m_Window(window)
{
    // Qt no longer clears the background, so paintEvent has to cover the whole area itself, which
    // its first fillRect does.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setContextMenuPolicy(Qt::PreventContextMenu); // the right button compares
    // Device pixels: at zoom 1 one image pixel is one screen pixel whatever the scale factor.
    const double ratio = window.devicePixelRatioF();
    // At a ratio of 2 the widget is 200 logical pixels wide for 400 device pixels.
    setFixedSize(qRound(kPreviewClientSize / ratio), qRound(kPreviewClientSize / ratio));
}

void PreviewArea::paintEvent(QPaintEvent*)
{
    const PaintList list = m_Window.PaintList();
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    const double ratio = devicePixelRatioF();
    // Undoes Qt's scaling, so the list's numbers are device pixels.
    painter.scale(1.0 / ratio, 1.0 / ratio);
    painter.fillRect(QRect(0, 0, kPreviewClientSize, kPreviewClientSize), palette().window());

    const QRect frame(list.frame.left, list.frame.top, list.frame.right - list.frame.left,
                      list.frame.bottom - list.frame.top);
    if (!frame.isEmpty()) {
        painter.setPen(Qt::black);
        painter.setBrush(Qt::NoBrush);
        // A 1-pixel pen draws one pixel beyond the rectangle's width: 399 wide from 0 ends on
        // pixel 399, the last of 400.
        painter.drawRect(frame.adjusted(0, 0, -1, -1));
    }
    // The image is wrapped without a copy, so the tile must stay unchanged until drawImage
    // returns.
    if (list.blit && list.blit->pImage && !list.blit->pImage->Empty()) {
        const PaintBlit& b = *list.blit;
        // A view of the display image, no copy: blue, green, red, ignored byte is RGB32 in memory.
        const QImage image(b.pImage->m_pData, b.pImage->m_iWidth, b.pImage->m_iHeight, b.pImage->m_iStride,
                           QImage::Format_RGB32);
        painter.drawImage(QRect(b.dx, b.dy, b.dw, b.dh), image, QRect(b.sx, b.sy, b.sw, b.sh));
    }
    for (const PaintRect& r : list.blackFills)
        painter.fillRect(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top), Qt::black);
}

void PreviewArea::mousePressEvent(QMouseEvent* event)
{
    // Other buttons send nothing.
    if (event->button() == Qt::LeftButton)
        m_Window.MouseMessage(MessageType::LeftDown, event->position());
    else if (event->button() == Qt::RightButton)
        m_Window.MouseMessage(MessageType::RightDown, event->position());
}

void PreviewArea::mouseDoubleClickEvent(QMouseEvent* event)
{
    mousePressEvent(event); // a double-click is one more press
}

void PreviewArea::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_Window.MouseMessage(MessageType::LeftUp, event->position());
    else if (event->button() == Qt::RightButton)
        m_Window.MouseMessage(MessageType::RightUp, event->position());
}

// Mouse tracking is off by default in Qt, so moves arrive while a button is held.
void PreviewArea::mouseMoveEvent(QMouseEvent* event)
{
    m_Window.MouseMessage(MessageType::MouseMove, event->position());
}

void PreviewArea::contextMenuEvent(QContextMenuEvent* event) { event->accept(); }
