#pragma once
#include <QImage>
#include <QWidget>

// A live camera picture: the latest frame scaled to cover the whole widget (cut at the
// edges where the aspect ratios differ), or, in its place, an error display (a crossed
// camera and a text) when the camera cannot be used.
//
// Object name "cameraView"; the error text is readable through errorText().
class CameraView : public QWidget {
    Q_OBJECT
public:
    explicit CameraView(QWidget* parent = nullptr);

    void setFrame(const QImage& frame);
    const QImage& frame() const { return m_frame; }
    // A non-empty text replaces the picture by the error display; empty shows frames again.
    void setError(const QString& text);
    QString errorText() const { return m_error; }

    // Where the frame's pixel rectangle lands in the widget (tests, aiming marks).
    static QRectF coverRect(const QSize& frame, const QSize& widget);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_frame;
    QString m_error;
};
