#pragma once
// The price check: one product's data and picture, read-only, for a product code typed on
// the home screen or a barcode read by its camera scanner.
#include "urunler.h"

#include <QCoro/QCoroTask>
#include <QWidget>
#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QStackedWidget;

class FiyatBak : public QWidget {
    Q_OBJECT
public:
    // Exactly one of urunKodu and barkod is expected non-empty; the code wins.
    FiyatBak(const QString& urunKodu, const QString& barkod, qint64 kullaniciId, QWidget* parent = nullptr);

    bool yukleniyor() const { return m_yukleniyor; }
    const std::optional<Urunler>& urun() const { return m_urun; }
    // The picture file shown, empty for none (the camera icon).
    QString resimDosyasi() const { return m_resimDosyasi; }

signals:
    void yuklendi();

private:
    QCoro::Task<void> _loadUrunDetails();
    // A scan at the price screen: that product, or "Ürün Bulunamadı!" and the one shown stays.
    QCoro::Task<void> _okut(QString kod);
    void _getImageFromLocal(const QString& ad);
    void _goster(const std::optional<Urunler>& urun);
    void _resimGoster(const QString& dosya);

    QString m_urunKodu;
    QString m_barkod;
    qint64 m_kullaniciId;
    bool m_yukleniyor = true;
    std::optional<Urunler> m_urun;
    bool m_yenilemeBagli = false;
    QString m_resimDosyasi;

    QStackedWidget* m_sayfalar = nullptr;
    QProgressBar* m_bekle = nullptr;
    QLabel* m_resim = nullptr;
    QLineEdit* m_barkodAlan = nullptr;
    QLineEdit* m_koduAlan = nullptr;
    QLineEdit* m_adiAlan = nullptr;
    QLineEdit* m_miktarAlan = nullptr;
    QLineEdit* m_fiyatAlan = nullptr;
    QLineEdit* m_kampanyaAlan = nullptr;
    QPlainTextEdit* m_aciklamaAlan = nullptr;
};
