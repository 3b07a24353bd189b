#pragma once
// The stock receipt: goods that came in are booked onto one product's stock.
#include "urunler.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

class OverlayDialog;
class QLineEdit;
class QPushButton;
class UrunSecici;
namespace vura_giris {
class RakamFiltresi;
}

class VuraGiris : public QWidget {
    Q_OBJECT
public:
    explicit VuraGiris(qint64 kullaniciId, QWidget* parent = nullptr);

    // Loads the user's products into the drop-down; a failed read leaves it empty.
    QCoro::Task<void> urunleriYukle();
    // The receipt behind "EVET" (ignored while one is on its way).
    QCoro::Task<void> girisYap();

    UrunSecici* secici() const { return m_secici; }

signals:
    void urunlerYuklendi(bool basarili);
    // The write-back finished: true when the success dialog is up.
    void girisBitti(bool basarili);

private:
    void _urunSecildi(const Urunler& urun);
    void _vuraGuncelle();
    void _kapat();

    qint64 m_kullaniciId;
    qint64 m_secilenId = 0;
    Urunler m_secilen;  // as loaded; its values date the receipt when the server is away
    bool m_yaziliyor = false;

    UrunSecici* m_secici = nullptr;
    QLineEdit* m_barkod = nullptr;
    QLineEdit* m_kodu = nullptr;
    QLineEdit* m_adi = nullptr;
    QLineEdit* m_mevcut = nullptr;
    QLineEdit* m_gelen = nullptr;
    vura_giris::RakamFiltresi* m_filtre = nullptr;  // decimals for a weighed product
    QPushButton* m_guncelle = nullptr;
    QPointer<OverlayDialog> m_onay;
};
