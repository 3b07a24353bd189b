#pragma once
// The product editor: creates a product (with its opening-stock movement) or changes one
// (without a movement), manages the user's groups, makes or scans a barcode and attaches
// a picture kept in the documents folder under the product's name.
#include "yeni_urun_kurallari.h"

#include "kategori.h"
#include "urunler.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QPointer>
#include <QWidget>
#include <optional>

class OverlayDialog;
class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

class YeniUrun : public QWidget {
    Q_OBJECT
public:
    explicit YeniUrun(qint64 kullaniciId, std::optional<Urunler> urun = std::nullopt, QWidget* parent = nullptr);

    // "KAYDET": the field rules, then the add and its movement, or the update. Ends with
    // the editor closed on success; on any failure the editor stays open as it was.
    QCoro::Task<void> kaydet();
    // The groups from the server (kept as they were when the read fails).
    QCoro::Task<void> kategoriGetir();
    QCoro::Task<void> _scanBarcodeAndSet();
    void createBarkod();
    void showImageDialog();
    void showGroupDialog();

    const QList<Kategori>& gruplar() const { return m_gruplar; }
    qint64 seciliGrupId() const { return m_grupId; }
    QString resim() const { return m_resim; }
    // The form's values as they stand now.
    yeni_urun::Form form() const;
    // The id the server gave the product this editor added (0 before).
    qint64 sonUrunId() const { return m_sonUrunId; }
    QString alanHatasi(const QString& alan) const;

signals:
    // The add was accepted (the movement follows).
    void urunEklendi(qint64 urunId);
    // A save ended: true when the editor closes with success.
    void kayitBitti(bool basarili);
    void gruplarYuklendi();
    void grupIslemiBitti(bool basarili);

private:
    void _formuDoldur(const yeni_urun::Form& f);
    void _gruplariGoster();
    void _grupSec(int index);
    void _dovizSec(const QString& kod);
    void _kdvSec(double oran);
    void _seciliGoster();
    void _resimGoster();
    void _hatalariGoster(const QMap<QString, QString>& hatalar);
    void _getImageFromGallery();
    void _getImageFromCamera();
    void _getImageFromLocal(const QString& urunAdi);
    void _saveImageToLocal(const QString& urunAdi);
    QCoro::Task<bool> _kategoriKaydet(QString ad);
    QCoro::Task<void> _grupSilOnayi(Kategori k, QPointer<OverlayDialog> grupDialog);
    void _kapat(const QString& mesaj);

    qint64 m_kullaniciId;
    std::optional<Urunler> m_urun;
    QList<Kategori> m_gruplar;
    qint64 m_grupId = 0;
    QString m_doviz = QStringLiteral("TRY");
    qint64 m_kdv = 1;
    QString m_birim = yeni_urun::kBirimSec;
    QString m_resim;
    qint64 m_sonUrunId = 0;
    bool m_kaydediliyor = false;
    bool m_ilkGruplar = true;
    // An add the server accepted whose movement has not been booked yet: a new "KAYDET"
    // books only that movement, with these values, and writes later edits as an update.
    struct BekleyenHareket {
        qint64 urunId = 0;
        yeni_urun::Form eklenen;   // the form as the server last stored it
        vura::api::HareketGirdisi hareket;
    };
    std::optional<BekleyenHareket> m_bekleyen;

    QPushButton* m_resimKutusu = nullptr;
    QLineEdit* m_barkod = nullptr;
    QLineEdit* m_kodu = nullptr;
    QLineEdit* m_adi = nullptr;
    QComboBox* m_birimKutusu = nullptr;
    QComboBox* m_grupKutusu = nullptr;
    QList<QPushButton*> m_dovizDugmeleri;
    QList<QPushButton*> m_kdvDugmeleri;
    QLineEdit* m_miktar = nullptr;
    QLineEdit* m_maliyet = nullptr;
    QLineEdit* m_fiyat = nullptr;
    QLineEdit* m_kampanya = nullptr;
    QPlainTextEdit* m_aciklama = nullptr;
    QPushButton* m_kaydet = nullptr;
    QMap<QString, QLabel*> m_hataEtiketleri;
    QWidget* m_govde = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;
};
