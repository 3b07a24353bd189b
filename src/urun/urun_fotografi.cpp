/*
 * Shows a live camera picture with a take button and a cancel button, and hands back either the
 * path of a PNG written to the temporary folder or an empty text. The camera source opened in the
 * constructor feeds frames to the view and is started on the first show. Take, cancel and
 * destruction all pass through the m_bitti flag, so bitti is emitted at most once. The static cek
 * pushes a new screen onto the caller's navigator and suspends on a local single-shot timer until
 * bitti arrives, then returns what it carried.
 */
#include "urun_fotografi.h"

#include "log.h"
#include "platform/camera.h"
#include "widgets/camera_view.h"
#include "widgets/navigator.h"
#include "widgets/theme.h"

#include <QCoro/QCoroTimer>
#include <QTimer>
#include <QDir>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QVBoxLayout>

UrunFotografi::UrunFotografi(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("urunFotografi"));
    auto* kok = new QVBoxLayout(this);
    kok->setContentsMargins(0, 0, 0, 0);
    kok->setSpacing(0);
    m_goruntu = new CameraView;
    kok->addWidget(m_goruntu, 1);
    auto* alt = new QWidget;
    alt->setStyleSheet(QStringLiteral("background: black;"));
    auto* h = new QHBoxLayout(alt);
    h->setContentsMargins(20, 14, 20, 14);
    h->setSpacing(20);
    auto dugme = [&](const QString& metin, const QString& ad, const QColor& renk) {
        auto* b = new QPushButton(metin);
        b->setObjectName(ad);
        b->setMinimumSize(180, 52);
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; font-size: 15pt; font-weight: bold;"
                                        " border: none; border-radius: 8px; }")
                             .arg(renk.name()));
        h->addWidget(b);
        return b;
    };
    h->addStretch(1);
    auto* cek = dugme(QStringLiteral("ÇEK"), QStringLiteral("cekButton"), theme::saveGreen());
    auto* vazgec = dugme(QStringLiteral("VAZGEÇ"), QStringLiteral("vazgecButton"), theme::buttonRed());
    h->addStretch(1);
    kok->addWidget(alt);
    connect(cek, &QPushButton::clicked, this, &UrunFotografi::fotografCek);
    connect(vazgec, &QPushButton::clicked, this, &UrunFotografi::vazgec);

    m_kamera = camera::open(this);
    connect(m_kamera.get(), &camera::Source::frame, m_goruntu, &CameraView::setFrame);
    connect(m_kamera.get(), &camera::Source::failed, m_goruntu, &CameraView::setError);
}

UrunFotografi::~UrunFotografi()
{
    if (m_kamera) m_kamera->stop();
    // A screen destroyed without an answer still emits bitti with an empty text, so a cek waiting
    // on it resumes with nothing.
    if (!m_bitti) {
        m_bitti = true;
        emit bitti(QString());
    }
}

void UrunFotografi::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The camera is started only by the first show event; later show events leave it as it is.
    if (!m_basladi) {
        m_basladi = true;
        m_kamera->start();
    }
}

void UrunFotografi::fotografCek()
{
    const QImage kare = m_goruntu->frame();
    if (kare.isNull()) return;  // nothing seen yet: the user can press again
    QTemporaryFile dosya(QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation))
                             .filePath(QStringLiteral("vura-urun-foto-XXXXXX.png")));
    // Auto-remove is off so the file stays on disk after this QTemporaryFile object goes; the
    // caller receives only its path.
    dosya.setAutoRemove(false);
    if (!dosya.open() || !kare.save(&dosya, "PNG")) {
        vura::log::line(QStringLiteral("Fotoğraf kaydedilemedi: ") + dosya.errorString());
        return;
    }
    const QString yol = dosya.fileName();
    dosya.close();
    // Reached only once the picture is on disk; when the open or the save fails, the camera keeps
    // running and the screen stays, so the user can press again.
    m_kamera->stop();
    _bitir(yol);
}

void UrunFotografi::vazgec()
{
    _bitir(QString());
    m_kamera->stop();
}

void UrunFotografi::_bitir(const QString& dosya)
{
    if (m_bitti) return;
    m_bitti = true;
    // Receivers of bitti may delete this screen; the guard keeps the pop or close below from
    // touching a freed object.
    QPointer<UrunFotografi> self(this);
    emit bitti(dosya);
    if (!self) return;
    // Pops itself when it sits on a navigator's stack, otherwise closes as a window.
    if (Navigator* nav = Navigator::of(this); nav && nav->indexOf(this) >= 0) nav->popScreen(this);
    else close();
}

QCoro::Task<QString> UrunFotografi::cek(QWidget* from)
{
    Navigator* nav = from ? Navigator::of(from) : nullptr;
    if (!nav) co_return QString();
    auto* ekran = new UrunFotografi;
    auto sonuc = std::make_shared<QString>();
    auto bitti = std::make_shared<bool>(false);
    // The wake-up call lives in this frame rather than on the screen, so a screen that is
    // destroyed before its answer is delivered cannot leave the caller waiting.
    QTimer uyandir;
    uyandir.setSingleShot(true);
    // The connection's context is the local timer, so it ends with the coroutine frame; the answer
    // restarts the timer at 0 so the await resumes on the next event loop turn.
    QObject::connect(ekran, &UrunFotografi::bitti, &uyandir, [sonuc, bitti, &uyandir](const QString& s) {
        *sonuc = s;
        *bitti = true;
        uyandir.start(0);
    });
    nav->push(ekran);
    while (!*bitti) {
        // The hour-long start only keeps the await pending; if it ever elapses without an answer,
        // the flag is still false and the loop waits again.
        if (!uyandir.isActive()) uyandir.start(std::chrono::hours(1));
        co_await uyandir;
    }
    co_return *sonuc;
}
