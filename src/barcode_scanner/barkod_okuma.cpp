// Texts come back as UTF-8 (std::string) rather than wide strings.
#define ZX_USE_UTF8 1
#include "barkod_okuma.h"

#include <ZXing/ReadBarcode.h>

namespace barkod_okuma {

QList<std::optional<QString>> kareyiOku(const QImage& kare)
{
    QList<std::optional<QString>> out;
    if (kare.isNull()) return out;
    const QImage gri = kare.convertToFormat(QImage::Format_Grayscale8);
    const ZXing::ImageView view(gri.constBits(), gri.width(), gri.height(), ZXing::ImageFormat::Lum,
                                int(gri.bytesPerLine()));
    // Linear and matrix codes are looked for in two passes, and only one linear code per
    // frame: the decoder of this ZXing release aborts the process (an assertion) when it
    // merges two findings of one linear code. The scanner needs the first code anyway.
    for (const ZXing::BarcodeFormats formats : {ZXing::BarcodeFormats(ZXing::BarcodeFormat::LinearCodes),
                                                ZXing::BarcodeFormats(ZXing::BarcodeFormat::MatrixCodes)}) {
        ZXing::DecodeHints hints;
        hints.setFormats(formats);
        hints.setTryHarder(true);
        hints.setTryRotate(true);
        if (formats == ZXing::BarcodeFormats(ZXing::BarcodeFormat::LinearCodes)) hints.setMaxNumberOfSymbols(1);
        for (const ZXing::Result& r : ZXing::ReadBarcodes(view, hints)) {
            if (!r.isValid()) continue;
            const std::string text = r.text();
            if (text.empty()) out.append(std::nullopt);
            else out.append(QString::fromStdString(text));
        }
    }
    return out;
}

std::optional<QString> ilkKullanilabilir(const QList<std::optional<QString>>& yakalama)
{
    for (const auto& b : yakalama) {
        const QString metin = b.value_or(kKodBulunamadi);
        if (metin != kKodBulunamadi) return metin;
    }
    return std::nullopt;
}

KareCozucu::KareCozucu(QObject* parent) : QObject(parent) { m_havuz.setMaxThreadCount(1); }

KareCozucu::~KareCozucu()
{
    m_durdu = true;
    m_havuz.waitForDone();
}

bool KareCozucu::ver(const QImage& kare)
{
    if (m_durdu || m_mesgul || kare.isNull()) return false;
    m_mesgul = true;
    // The worker only reads its own copy; the reply is posted to this object, which the
    // destructor keeps alive until the worker is done (posted events die with it).
    m_havuz.start([this, kare] {
        auto yakalama = kareyiOku(kare);
        QMetaObject::invokeMethod(
            this,
            [this, yakalama = std::move(yakalama)] {
                m_mesgul = false;
                if (!m_durdu) emit yakalandi(yakalama);
            },
            Qt::QueuedConnection);
    });
    return true;
}

} // namespace barkod_okuma
