#pragma once
// The product list: every product of the user as a card, with search, seven sort orders,
// the "Güncelle"/"Sil" dialog and the stock totals. The cards are drawn by a virtualised
// view, so a catalogue of any size costs only what is on screen.
#include "urun_listesi_kurallari.h"

#include "result.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

class OverlayDialog;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QStackedWidget;
class QToolButton;

class UrunListesi : public QWidget {
    Q_OBJECT
public:
    explicit UrunListesi(qint64 kullaniciId, QWidget* parent = nullptr);
    ~UrunListesi() override;

    // What the product area shows.
    enum class Durum { Yukleniyor, Hata, UrunYok, Kartlar };
    Durum durum() const { return m_durum; }
    QString alanMetni() const;                    // the centred text (error / no product)
    QStringList gorunenAdlar() const;             // names on the cards, in order
    const QList<Urunler>& gorunenUrunler() const;  // the list last read
    std::vector<int> gorunenSira() const;         // positions into gorunenUrunler(), in order
    urun_listesi::Toplamlar toplamlar() const { return m_toplam; }
    QString siralama() const { return m_siralama; }
    int okumaSayisi() const { return m_okumaSayisi; }  // list reads sent so far

    // Sort menu choice: stores the key, redraws and computes the totals again.
    void siralamaSec(const QString& anahtar);
    // The card at that position was tapped: opens the "Güncelle"/"Sil" dialog.
    void kartaDokun(int sira);

signals:
    // The product area shows the outcome of the latest list read.
    void alanGuncellendi();
    // A totals run has finished (successfully or not).
    void toplamlarBitti(bool basarili);
    // The cards of the latest list were painted for the first time.
    void kartlarCizildi();
    // A delete confirmed with "EVET" has finished (true: deleted).
    void silmeBitti(bool basarili);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // One redraw of the product area: one list read, its outcome shown.
    void _yenile();
    // Opening from the copy: the refresh after it.
    QCoro::Task<void> _acilisYenilemesi();
    QCoro::Task<void> _oku(quint64 no);
    QCoro::Task<void> _toplamlar();
    // The only place the list is read, once per redraw and once per totals run.
    QCoro::Task<vura::Result<QList<Urunler>>> _listeOku();
    void _aramaDegisti(const QString& metin);
    void _toplamlariGoster();
    void _durumGoster(Durum d, const QString& metin = {});
    void _gridAyarla();
    QWidget* _buildGridItem(const QString& resim, const QString& baslik, std::function<void()> eylem);
    void _guncelle(const Urunler& u);
    void _yeniUrun();
    QCoro::Task<void> _silOnayi(Urunler u);
    void _editorKapaninca(QWidget* editor);

    struct Gorunum;
    std::unique_ptr<Gorunum> m_gorunum;

    qint64 m_kullaniciId;
    QString m_siralama = urun_listesi::kSiralamaYok;
    QString m_arama;
    urun_listesi::Toplamlar m_toplam;
    quint64 m_okumaNo = 0;
    quint64 m_toplamNo = 0;
    int m_okumaSayisi = 0;
    bool m_acilisToplami = false;
    Durum m_durum = Durum::Yukleniyor;
    QString m_alanMetni;

    QLineEdit* m_aramaAlani = nullptr;
    QToolButton* m_siralamaDugmesi = nullptr;
    QMenu* m_siralamaMenusu = nullptr;
    QStackedWidget* m_alan = nullptr;
    QLabel* m_alanEtiketi = nullptr;
    QListView* m_liste = nullptr;
    QLabel* m_maliyet = nullptr;
    QLabel* m_satis = nullptr;
    QLabel* m_kar = nullptr;
    QPointer<OverlayDialog> m_kartDialog;
};
