#pragma once
// The stock count: products are chosen or scanned, their counted quantities entered, and
// "SAYIMI BİTİR" stores the count and sets the counted stocks with their movements.
#include "sayim_sirasi.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>

class DataGrid;
class OverlayDialog;
class QLineEdit;
class QPushButton;
class UrunSecici;

class Sayim : public QWidget {
    Q_OBJECT
public:
    explicit Sayim(qint64 kullaniciId, QWidget* parent = nullptr);

    QCoro::Task<void> urunleriYukle();
    // The sequence behind "EVET" (ignored while one is running).
    QCoro::Task<void> sayimiBitir();

    const QList<sayim::SayimTablosu>& satirlar() const { return m_satirlar; }
    UrunSecici* secici() const { return m_secici; }
    DataGrid* grid() const { return m_grid; }
    sayim::SayimSirasi& sira() { return m_sira; }

signals:
    void urunlerYuklendi(bool basarili);
    // A run of the sequence ended: true when everything was stored.
    void bitti(bool basarili);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void _urunEkle(const Urunler& urun);
    void _yeniSayimDialog(const Urunler& urun);
    void _guncelleDialog(int satir, const QString& onEk);
    void _miktarDialog(const QString& baslik, std::function<void(double)> kaydet);
    void _silSor(int satir);
    void _sayimiBitirBasildi();
    void _yenile();

    qint64 m_kullaniciId;
    QList<sayim::SayimTablosu> m_satirlar;
    QString m_sayimMetni;   // shared by the new-count and update dialogs
    int m_silinecek = -1;
    sayim::SayimSirasi m_sira;
    bool m_calisiyor = false;

    UrunSecici* m_secici = nullptr;
    DataGrid* m_grid = nullptr;
    QPushButton* m_bitir = nullptr;
    QPointer<OverlayDialog> m_onay;
};
