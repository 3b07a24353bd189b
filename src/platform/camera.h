#pragma once
// The camera: live frames for the barcode scanner and for taking a product's picture.
// One place, so a machine without a camera, and tests, get a clear answer instead of a
// black picture.
#include <QImage>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace camera {

// One opened camera. Frames arrive on the UI thread while it runs. A missing camera, a
// refused permission or a camera that stops with an error is reported once through
// failed(); the source then stays stopped and every call stays harmless.
class Source : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~Source() override = default;

    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    // Torch on when off, off when on; nothing while stopped or without a torch.
    virtual void toggleTorch() = 0;
    // From the back to the front camera and back; nothing when only one camera exists or
    // their facing cannot be told. The running camera stops and the other one starts.
    virtual void switchCamera() = 0;

signals:
    void frame(const QImage& image);
    void failed(const QString& reason);
    void activeChanged(bool active);
};

// Text shown where the picture would be when the machine has no camera.
inline const QString kKameraYok = QStringLiteral("Kamera bulunamadı");

// Opens the back camera (or the first one), not yet started. Tests may replace it.
std::unique_ptr<Source> open(QObject* parent = nullptr);
// Whether a camera is attached (what open() would use).
bool available();

// Tests: open() and available() answer from here (an empty function restores the real ones).
using Factory = std::function<std::unique_ptr<Source>(QObject* parent)>;
void setFactory(Factory factory, std::function<bool()> available = {});

} // namespace camera
