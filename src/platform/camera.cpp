/*
 * Wraps the Qt Multimedia camera behind camera::Source, so callers get frames, the torch and
 * front/back switching, or a single failed() report. open() builds a QtSource unless a test
 * factory was installed through setFactory, and available() checks the same override first.
 * QtSource sends every camera it uses through one capture session into a video sink. It turns
 * valid frames into QImages only while the camera is active.
 */
#include "camera.h"

#include <QCamera>
#include <QCameraDevice>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QPointer>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoSink>

namespace camera {
namespace {

// Test hooks. An empty factory means open() builds the real camera.
struct Override {
    Factory factory;
    std::function<bool()> available;
};
Override& override_()
{
    // Built on first use and kept for the life of the program.
    static Override o;
    return o;
}

class QtSource : public Source {
public:
    explicit QtSource(QObject* parent) : Source(parent)
    {
        m_session.setVideoSink(&m_sink);
        connect(&m_sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& f) {
            if (!m_camera || !m_camera->isActive() || !f.isValid()) return;
            const QImage img = f.toImage();
            if (!img.isNull()) emit frame(img);
        });
        // The last back-facing device in the list wins. When none faces back, the system default
        // is used. An empty list leaves m_camera null, so start() reports kKameraYok.
        const QList<QCameraDevice> all = QMediaDevices::videoInputs();
        QCameraDevice chosen;
        for (const QCameraDevice& d : all)
            if (d.position() == QCameraDevice::BackFace) chosen = d;
        if (chosen.isNull() && !all.isEmpty()) chosen = QMediaDevices::defaultVideoInput();
        if (!chosen.isNull()) use(chosen);
    }

    void start() override
    {
        // After one failure the source stays stopped and start() does nothing.
        if (m_failed) return;
        if (!m_camera) {
            fail(kKameraYok);
            return;
        }
        m_camera->start();
    }
    void stop() override
    {
        if (m_camera) m_camera->stop();
    }
    bool isActive() const override { return m_camera && m_camera->isActive(); }

    void toggleTorch() override
    {
        if (!isActive()) return;
        const bool on = m_camera->torchMode() == QCamera::TorchOn;
        const QCamera::TorchMode next = on ? QCamera::TorchOff : QCamera::TorchOn;
        if (m_camera->isTorchModeSupported(next)) m_camera->setTorchMode(next);
    }

    void switchCamera() override
    {
        if (!m_camera) return;
        const QCameraDevice current = m_camera->cameraDevice();
        // When the facing is unknown there is no way to tell which device is the other one, so
        // nothing changes.
        if (current.position() == QCameraDevice::UnspecifiedPosition) return;
        const auto wanted = current.position() == QCameraDevice::BackFace ? QCameraDevice::FrontFace
                                                                           : QCameraDevice::BackFace;
        // Takes the first device facing the other way. When there is none, the current camera
        // keeps running untouched.
        for (const QCameraDevice& d : QMediaDevices::videoInputs()) {
            if (d.position() != wanted) continue;
            const bool wasActive = m_camera->isActive();
            m_camera->stop();
            use(d);
            if (wasActive) m_camera->start();
            return;
        }
    }

private:
    void use(const QCameraDevice& d)
    {
        // Detaches the old camera before the unique_ptr replaces and destroys it, so the session
        // never points at a deleted QCamera.
        m_session.setCamera(nullptr);
        m_camera = std::make_unique<QCamera>(d);
        m_session.setCamera(m_camera.get());
        connect(m_camera.get(), &QCamera::activeChanged, this, &Source::activeChanged);
        connect(m_camera.get(), &QCamera::errorOccurred, this, [this](QCamera::Error e, const QString& text) {
            // An empty error text falls back to kKameraYok, so the user always sees a reason.
            if (e != QCamera::NoError) fail(text.isEmpty() ? kKameraYok : text);
        });
    }

    void fail(const QString& reason)
    {
        // Only the first failure is reported; later errors are dropped.
        if (m_failed) return;
        m_failed = true;
        // Reported from the event loop so the caller has connected by then.
        QPointer<QtSource> self(this);
        QTimer::singleShot(0, this, [self, reason] {
            if (self) emit self->failed(reason);
        });
    }

    QMediaCaptureSession m_session;
    QVideoSink m_sink;
    std::unique_ptr<QCamera> m_camera;
    bool m_failed = false;
};

} // namespace

std::unique_ptr<Source> open(QObject* parent)
{
    // A test factory replaces the real camera entirely.
    if (override_().factory) return override_().factory(parent);
    return std::make_unique<QtSource>(parent);
}

bool available()
{
    // An explicit answer wins. A factory on its own counts as an attached camera.
    if (override_().available) return override_().available();
    if (override_().factory) return true;
    return !QMediaDevices::videoInputs().isEmpty();
}

void setFactory(Factory factory, std::function<bool()> isAvailable)
{
    override_() = Override{std::move(factory), std::move(isAvailable)};
}

} // namespace camera
