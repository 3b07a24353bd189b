#pragma once
#include <functional>
// The quick-sale screen: product tiles by group, a product search that also takes a
// scanner's barcode and Enter, the cart grid with its row actions, the currency chips,
// the payment highlight, the cart report and the checkout. The cart's rules live in
// SatisSepeti, the checkout's writes in satis::SatisIslemi.
#include "katalog.h"
#include "kategori.h"
#include "result.h"
#include "satis_islemi.h"
#include "satis_sepeti.h"
#include "urun_katalogu.h"

#include <QCoro/QCoroTask>
#include <QWidget>
#include <memory>
#include <optional>

class DataGrid;
class QFrame;
class QListView;
class QPushButton;
class TitleBar;
class QToolButton;
class SearchableDropdown;
class UrunKartModeli;
class MenuItemCard;
class PaymentMethodButton;
class OverlayDialog;
class WrapRow;
struct ReportTitleState;

class HizliSatis : public QWidget {
    Q_OBJECT
public:
    explicit HizliSatis(qint64 kullaniciId, QWidget* parent = nullptr);
    ~HizliSatis() override;

    // The checkout ("SATIŞ YAP"). A press while one is running is ignored.
    QCoro::Task<void> satisYap();
    // The cart report (the title dialog's action).
    QCoro::Task<vura::Status> exportDataGridToPdf(std::optional<QString> baslik, bool kdv);

    const SatisSepeti& sepet() const { return m_sepet; }
    const UrunKatalogu& katalog() const { return m_katalog; }
    bool urunlerGeldi() const { return m_urunlerGeldi; }
    bool kurlarGeldi() const { return m_kurlarGeldi; }
    DataGrid* sepetTablosu() const { return m_grid; }
    QListView* kartlar() const { return m_kartlar; }
    SearchableDropdown* arama() const { return m_arama; }

    // Adds a product as a tile tap does (tests, benchmark), or the package a scale code reads as.
    void urunEkle(const Urunler& u, const std::optional<terazi::Kod>& terazi = std::nullopt);
    // The rows currently shown as tiles.
    int gosterilenKartSayisi() const;

signals:
    // A copy of the catalogue is about to be shown (before the tiles are built from it).
    void urunListesiAlindi();
    void urunlerYuklendi();
    void kategorilerYuklendi();
    void kurlarYuklendi();
    // Internal: one showing of the catalogue ended.
    void _katalogUygulandi();
    // A checkout's requests have all been answered.
    void satisGonderildi();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    QCoro::Task<void> _urunGetir();
    // Shows the newest copy of the catalogue not yet shown.
    QCoro::Task<void> _katalogUygula();
    void _kategoriGetir();
    QCoro::Task<void> _kurlariYukleAcilista();
    QCoro::Task<void> _stokUyarisi(satis::StokKontrolu kontrol);
    QCoro::Task<void> _clearCart();

    void filtreleUrunler(std::optional<qint64> kategoriId);
    void _kartlariYenile();
    void _kartBoyu();
    void _kartaDokunuldu(const QModelIndex& index);
    void _aramadanSecildi(const QVariant& data);
    void _aramaEnter();
    // A code from the search's Enter or a scan burst: adds its product, or says
    // "Ürün Bulunamadı!" and leaves the code selected in the search.
    void _barkodIsle(const QString& metin);
    // The focus to the search with its text selected (the next scan replaces it).
    void _aramayaDon();
    void _aramayiTemizle();
    void _tabSecildi(int index);
    void _dovizSec(const QString& kod);
    void _indirim();
    void _satirEylemi(const QString& id, int row);
    void _miktarDialogu(int row);
    void _showTopSnackbar(int row);
    void _hideTopSnackbar();
    void _pdf();
    void _odeme(bool nakit);
    void _yenile();
    void _goster(const struct SepetMesaji& m);
    void _satildi(const SatisTablosu& s);
    // Records the sale of these lines in the outbox; false (and a red message) when nothing
    // could be recorded.
    bool _kaydet(const QList<SatisTablosu> satirlar);
    // The slip of a recorded sale on the chosen printer; a failure is said in red and
    // changes nothing of the sale.
    void _fisYazdir(const QList<SatisTablosu>& satirlar, const QString& doviz);
    // "FİŞ YAZDIR" on a dialog that ends a sale (not when every sale prints by itself):
    // prints, runs `sonra`, closes the dialog.
    void _fisDugmesi(OverlayDialog* d, const QList<SatisTablosu>& satirlar, const QString& doviz,
                     std::function<void()> sonra = {});
    void _bosaltVeYenile();

    qint64 m_kullaniciId;
    SatisSepeti m_sepet;
    UrunKatalogu m_katalog;
    QList<Kategori> m_kategoriler;
    int m_seciliTab = 0;
    std::optional<qint64> m_kategori;
    QString m_aramaMetni;
    bool m_nakit = false;
    bool m_kart = false;
    int m_silinecekSatir = 0;
    QString m_miktarMetni;
    std::shared_ptr<ReportTitleState> m_rapor;
    std::shared_ptr<GridRowSource> _dataSource;
    bool m_satisSuruyor = false;
    int m_satisNo = 0;
    bool m_listeGezildi = false;
    bool m_secimYeni = false;     // a choice in the list was just made  // the cashier moved through the open search list
    bool m_urunlerGeldi = false;
    vura::katalog::IcerikPtr m_gosterilen;  // the copy of the catalogue on screen
    bool m_uygulaniyor = false;
    bool m_kurlarGeldi = false;

    QPushButton* m_indirim = nullptr;
    TitleBar* m_bar = nullptr;
    SearchableDropdown* m_arama = nullptr;
    WrapRow* m_tablar = nullptr;
    QListView* m_kartlar = nullptr;
    UrunKartModeli* m_kartModeli = nullptr;
    MenuItemCard* m_kartCizici = nullptr;
    QList<QPushButton*> m_dovizler;
    QFrame* m_cerceve = nullptr;
    DataGrid* m_grid = nullptr;
    PaymentMethodButton* m_nakitButon = nullptr;
    PaymentMethodButton* m_kartButon = nullptr;
    QPushButton* m_satisButon = nullptr;
    QToolButton* m_pdfButon = nullptr;
    QToolButton* m_copButon = nullptr;
};
