#pragma once
// Reading barcodes from camera frames, without any widget: what one frame holds, and
// which of its codes the scanner returns.
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <optional>

namespace barkod_okuma {

// The text given to a code that carries no raw value; such codes are never returned.
inline const QString kKodBulunamadi = QStringLiteral("Kod Bulunamadı");

// One capture: the raw values of the codes found in one frame, in the order the decoder
// reports them (nullopt for a code without a raw value). Every format is looked for.
QList<std::optional<QString>> kareyiOku(const QImage& kare);

// The first usable code of a capture: its raw value, skipping codes without one and
// codes whose value is "Kod Bulunamadı" itself. nullopt when none is usable.
std::optional<QString> ilkKullanilabilir(const QList<std::optional<QString>>& yakalama);

// Decodes frames off the UI thread, one at a time: a frame that arrives while another is
// being decoded is dropped, so a slow decoder never builds a queue. Each capture comes
// back on the UI thread through yakalandi().
class KareCozucu : public QObject {
    Q_OBJECT
public:
    explicit KareCozucu(QObject* parent = nullptr);
    ~KareCozucu() override;  // waits for the frame in work

    // False when the frame was dropped (one already in work, or stopped).
    bool ver(const QImage& kare);
    // No more captures are reported after this (frames in work are dropped).
    void durdur() { m_durdu = true; }
    bool mesgul() const { return m_mesgul; }

signals:
    void yakalandi(const QList<std::optional<QString>>& yakalama);

private:
    QThreadPool m_havuz;
    bool m_mesgul = false;
    bool m_durdu = false;
};

} // namespace barkod_okuma
