#include "urun_secici.h"

#include "stok_ortak.h"
#include "task_util.h"
#include "vura_giris_kurallari.h"
#include "widgets/glyphs.h"
#include "widgets/scan_burst.h"
#include "widgets/searchable_dropdown.h"
#include "widgets/snackbar.h"
#include "widgets/theme.h"

#include <QAction>
#include <QCoroFuture>
#include <QStandardItem>
#include <QtConcurrent/QtConcurrentRun>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <utility>

namespace {
constexpr int kFiltreBekleme = 1000;
}

UrunSecici::UrunSecici(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("urunSecici"));
    auto* satir = new QHBoxLayout(this);
    satir->setContentsMargins(0, 0, 0, 0);
    satir->setSpacing(10);

    m_dropdown = new SearchableDropdown;
    m_dropdown->setObjectName(QStringLiteral("urunDropdown"));
    m_dropdown->setFilterDelay(kFiltreBekleme);
    m_dropdown->setMaxVisibleItems(8);  // about 300 pixels of menu
    m_dropdown->setMinimumHeight(52);
    m_dropdown->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_dropdown->setAccessibleName(QStringLiteral("Ürün Seçiniz"));
    m_dropdown->lineEdit()->setPlaceholderText(QStringLiteral("Ürün Seçiniz"));
    m_dropdown->lineEdit()->addAction(glyphs::icon(glyphs::Glyph::Search, QColor(0x75, 0x75, 0x75), 22),
                                      QLineEdit::LeadingPosition);
    m_dropdown->setStyleSheet(QStringLiteral("QComboBox { font-size: 15pt; padding: 6px 10px; border: 1px solid #BDBDBD;"
                                             " border-radius: 8px; background: white; }"
                                             "QComboBox:focus { border: 2px solid %1; }"
                                             "QComboBox::drop-down { border: none; width: 28px; }"
                                             "QComboBox QAbstractItemView { font-size: 14pt; }")
                                  .arg(theme::seedColor().name()));
    satir->addWidget(m_dropdown, 5);

    m_kamera = stok::kameraButonu(QStringLiteral("kameraButton"));
    satir->addWidget(m_kamera, 1);

    connect(m_dropdown, &SearchableDropdown::entryChosen, this, [this](const QVariant& data) {
        const qint64 id = data.toLongLong();
        // as_const: the list is shared with the cached read's copy; a non-const walk would
        // copy every record.
        for (const Urunler& u : std::as_const(m_urunler))
            if (u.u_id == id) return _sec(u);
    });
    connect(m_dropdown->lineEdit(), &QLineEdit::returnPressed, this, &UrunSecici::_enter);
    // The picker's focus is its search: a scanned barcode and Enter pick the product.
    setFocusProxy(m_dropdown->lineEdit());
    scan_burst::barkodAlani(m_dropdown->lineEdit());
    m_dropdown->lineEdit()->installEventFilter(this);
    connect(m_kamera, &QToolButton::clicked, this, &UrunSecici::_kameraylaTara);
}

bool UrunSecici::eventFilter(QObject* watched, QEvent* event)
{
    // The focus coming back (a dialog closed, Tab) selects what the search holds, so the
    // next scan starts a new code.
    if (watched == m_dropdown->lineEdit() && event->type() == QEvent::FocusIn
        && static_cast<QFocusEvent*>(event)->reason() != Qt::MouseFocusReason) {
        QPointer<QLineEdit> e(m_dropdown->lineEdit());
        QTimer::singleShot(0, this, [e] {
            if (e && e->hasFocus()) e->selectAll();
        });
    }
    return QWidget::eventFilter(watched, event);
}

void UrunSecici::setUrunler(const QList<Urunler>& urunler)
{
    m_urunler = urunler;
    QList<QPair<QString, QVariant>> entries;
    entries.reserve(urunler.size());
    for (const Urunler& u : urunler) entries.append({u.u_adi, QVariant::fromValue(u.u_id)});
    m_dropdown->setEntries(entries);
}

QCoro::Task<void> UrunSecici::urunleriKoy(QList<Urunler> urunler)
{
    QPointer<UrunSecici> self(this);
    auto hazirla = [urunler]() {
        QList<QPair<QString, QVariant>> entries;
        entries.reserve(urunler.size());
        for (const Urunler& u : urunler) entries.append({u.u_adi, QVariant::fromValue(u.u_id)});
        return SearchableDropdown::makeItems(entries, {});
    };
    QList<QStandardItem*> satirlar = co_await QtConcurrent::run(hazirla);
    if (!self) {
        qDeleteAll(satirlar);
        co_return;
    }
    m_urunler = std::move(urunler);
    m_dropdown->setItems(std::move(satirlar));
}

bool UrunSecici::barkodSec(const QString& barkod)
{
    const auto u = vura_giris::barkodlaBul(m_urunler, barkod);
    if (!u) return false;
    _sec(*u);
    return true;
}

void UrunSecici::okut(const QString& kod)
{
    m_dropdown->lineEdit()->setText(kod);
    _enter();
}

void UrunSecici::_enter()
{
    const QString text = m_dropdown->lineEdit()->text().trimmed();
    if (text.isEmpty()) return;
    if (barkodSec(text)) return;
    // A name typed and Enter: take it when the filter leaves exactly one product.
    m_dropdown->setFilterText(text);
    const QStringList kalan = m_dropdown->filteredTexts();
    if (kalan.isEmpty()) {
        // Said, and left selected: the next scan replaces the code instead of being
        // glued to it.
        snackbar::red(this, QStringLiteral("Ürün Bulunamadı!"), 2);
        m_dropdown->lineEdit()->selectAll();
        return;
    }
    if (kalan.size() != 1) return;
    for (const Urunler& u : std::as_const(m_urunler))
        if (u.u_adi == kalan.first()) return _sec(u);
}

void UrunSecici::_sec(const Urunler& urun)
{
    // The search is emptied for the next code: a scanner types after whatever is there,
    // and the combo box hands the same Enter to its line edit a second time. The chosen
    // product shows in the screen's own fields.
    m_dropdown->clearSelection();
    emit urunSecildi(urun);
}

void UrunSecici::_kameraylaTara()
{
    vura::spawn([](QPointer<UrunSecici> self) -> QCoro::Task<void> {
        const std::optional<QString> kod = co_await stok::barkodTara(self);
        if (!self) co_return;
        if (!kod) {
            snackbar::show(self, vura_giris::kTaramaIptal, snackbar::Kind::Plain, 4);
            co_return;
        }
        self->barkodSec(*kod);  // an unknown code changes nothing
    }(QPointer<UrunSecici>(this)));
}
