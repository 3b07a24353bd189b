/*
 * Shows the outbox to the cashier in two pieces. BekleyenIslemGostergesi is a button whose text,
 * colour and visibility are recomputed from the outbox's basarisiz() and bekleyen() counts on each
 * changed signal. listeyiAc builds an overlay dialog around a six-column table that tabloyuDoldur
 * fills. The dialog's lambdas share the table through QPointer guards and read the chosen write
 * back from data stored on the table's items, so retry and discard act on the row the cashier
 * picked. Refilling the table and enabling SİL are both rerun on the outbox's changed signal while
 * the dialog lives.
 */
#include "bekleyen_islemler.h"

#include "format.h"
#include "outbox.h"
#include "task_util.h"
#include "widgets/overlay_dialog.h"

#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QTableWidget>
#include <QVBoxLayout>
#include <optional>
#include <utility>

using vura::outbox::Outbox;

namespace {

// A null outbox means Outbox::instance(), so callers may pass nullptr and still get a reference.
Outbox& resolve(Outbox* o) { return o ? *o : Outbox::instance(); }

const QString kAmber = QStringLiteral("#E08A00");
const QString kRed = QStringLiteral("#C62828");

} // namespace

// m_outbox is resolved once here, so it never holds null afterwards; the click handler passes it
// on so the list shows the same outbox as the button.
BekleyenIslemGostergesi::BekleyenIslemGostergesi(QWidget* parent, Outbox* outbox)
    : QPushButton(parent), m_outbox(&resolve(outbox))
{
    setObjectName(QStringLiteral("bekleyenIslemButton"));
    setCursor(Qt::PointingHandCursor);
    // Reached by Tab, but a press never takes the focus from the scanner's field.
    setFocusPolicy(Qt::TabFocus);
    connect(m_outbox, &Outbox::changed, this, &BekleyenIslemGostergesi::refresh);
    connect(this, &QPushButton::clicked, this, [this] { bekleyen_islemler::listeyiAc(this, m_outbox); });
    // Runs once now so the text and visibility are right before the first changed signal arrives.
    refresh();
}

void BekleyenIslemGostergesi::refresh()
{
    const int failed = m_outbox->basarisiz();
    const int waiting = m_outbox->bekleyen();
    // Example: 2 waiting and 1 failed gives both parts joined by a middle dot on red; 3 waiting
    // and 0 failed gives one part on amber; 0 and 0 hides the button.
    const int total = failed + waiting;
    // The refused ones stand apart, in red, until they are sent or discarded.
    QStringList parts;
    if (waiting > 0) parts << vura::outbox::metin::gosterge(waiting);
    if (failed > 0) parts << vura::outbox::metin::gonderilemeyen(failed);
    setText(parts.join(QStringLiteral(" · ")));
    setToolTip(failed > 0 ? QStringLiteral("%1 işlem sunucu tarafından reddedildi").arg(failed)
                          : QStringLiteral("Sunucuya gönderilmeyi bekleyen işlemler"));
    setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; font-weight: bold; font-size: 16px;"
                                 " border: 2px solid white; border-radius: 8px; padding: 6px 14px; }"
                                 "QPushButton:focus { border-color: #FFE082; }")
                      .arg(failed > 0 ? kRed : kAmber));
    setVisible(total > 0);
}

namespace bekleyen_islemler {

void tabloyuDoldur(QTableWidget* table, Outbox& outbox)
{
    // Every row is rebuilt from the current list: setRowCount sizes the table and setItem replaces
    // any item left from the previous fill.
    const auto list = outbox.liste();
    table->setRowCount(int(list.size()));
    int row = 0;
    for (const auto& k : list) {
        // A failed write shows as refused whatever its attempt count; otherwise a positive deneme
        // is shown, e.g. 2 gives "Bekliyor (2 deneme)".
        const QString state = k.basarisiz ? QStringLiteral("Reddedildi")
                              : k.deneme > 0 ? QStringLiteral("Bekliyor (%1 deneme)").arg(k.deneme)
                                             : QStringLiteral("Bekliyor");
        // Six cells in the order of the dialog's header labels; an invalid time leaves the time
        // cell empty.
        const QStringList cells{k.urunAdi, k.islem, vura::fmt::doubleText(k.miktar),
                                k.zaman.isValid() ? k.zaman.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")) : QString(),
                                state, k.sonHata};
        for (int c = 0; c < cells.size(); ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            // Every cell carries the write's id and failed flag, so chosen() can read them from
            // column 0 of the selected row.
            item->setData(Qt::UserRole, k.id);
            item->setData(Qt::UserRole + 1, k.basarisiz);
            if (k.basarisiz) item->setForeground(QColor(kRed));
            // Column 5 repeats the error as a tooltip, since the text may be cut off in the cell.
            if (c == 5) item->setToolTip(k.sonHata);
            table->setItem(row, c, item);
        }
        ++row;
    }
}

OverlayDialog* listeyiAc(QWidget* host, Outbox* outboxArg)
{
    Outbox& outbox = resolve(outboxArg);
    auto* d = new OverlayDialog(host, QStringLiteral("Bekleyen İşlemler"), true);
    d->setObjectName(QStringLiteral("bekleyenIslemlerDialog"));
    // Starts with no rows; the six columns must match the six cells tabloyuDoldur writes.
    auto* table = new QTableWidget(0, 6, d);
    table->setObjectName(QStringLiteral("bekleyenIslemlerTablo"));
    table->setHorizontalHeaderLabels({QStringLiteral("Ürün"), QStringLiteral("İşlem"), QStringLiteral("Miktar"),
                                      QStringLiteral("Zaman"), QStringLiteral("Durum"), QStringLiteral("Son hata")});
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table->horizontalHeader()->setStretchLastSection(true);
    table->setMinimumSize(1040, 360);
    // Six columns with the server's error text do not fit the usual narrow card.
    d->card()->setMaximumWidth(1120);
    auto* empty = new QLabel(QStringLiteral("Bekleyen işlem yok: hepsi sunucuya ulaştı."), d);
    empty->setObjectName(QStringLiteral("bekleyenBosText"));
    empty->setAlignment(Qt::AlignCenter);
    d->body()->addWidget(table);
    d->body()->addWidget(empty);

    // The guards make the lambdas below do nothing if the table or label has been destroyed while
    // a connection still holds them.
    QPointer<QTableWidget> guard(table);
    QPointer<QLabel> emptyGuard(empty);
    auto refresh = [guard, emptyGuard, &outbox] {
        if (!guard || !emptyGuard) return;
        tabloyuDoldur(guard, outbox);
        // Exactly one of the table and the empty label is visible, decided by whether the fill
        // produced rows.
        emptyGuard->setVisible(guard->rowCount() == 0);
        guard->setVisible(guard->rowCount() > 0);
    };
    refresh();
    // With d as the context, this connection is dropped when the dialog is destroyed.
    QObject::connect(&outbox, &Outbox::changed, d, refresh);

    auto* retry = d->addButton(QStringLiteral("ŞİMDİ DENE"), QStringLiteral("simdiDeneButton"),
                               QColor(0x2E, 0x9D, 0x3A), Qt::white);
    auto* discard = d->addButton(QStringLiteral("SİL"), QStringLiteral("bekleyenSilButton"), QColor(kRed), Qt::white);
    auto* close = d->addButton(QStringLiteral("KAPAT"), QStringLiteral("bekleyenKapatButton"));
    // The chosen write, or (none chosen) everything the list holds.
    auto chosen = [guard]() -> std::optional<std::pair<qint64, bool>> {
        if (!guard || guard->selectedItems().isEmpty()) return std::nullopt;
        // Rows are selected whole, so the first selected item's row identifies the write; its
        // column 0 item holds the id and flag.
        const QTableWidgetItem* item = guard->item(guard->selectedItems().first()->row(), 0);
        if (!item) return std::nullopt;
        return std::make_pair(item->data(Qt::UserRole).toLongLong(), item->data(Qt::UserRole + 1).toBool());
    };
    // Only a write the server refused may be discarded; a waiting one is on its way.
    QPointer<QPushButton> discardGuard(discard);
    auto follow = [chosen, discardGuard] {
        const auto c = chosen();
        if (discardGuard) discardGuard->setEnabled(c && c->second);
    };
    // Run now for the initial state, again on each selection change, and on each outbox change
    // because a refill may leave a different write under the selection.
    follow();
    QObject::connect(table, &QTableWidget::itemSelectionChanged, d, follow);
    QObject::connect(&outbox, &Outbox::changed, d, follow);
    QObject::connect(retry, &QPushButton::clicked, &outbox, [&outbox, chosen] {
        // With a selection only that id goes to tekrarDene; with none, retryNow() is called.
        if (const auto c = chosen()) outbox.tekrarDene(c->first);
        else outbox.retryNow();
    });
    QPointer<OverlayDialog> dialogGuard(d);
    QObject::connect(discard, &QPushButton::clicked, d, [&outbox, chosen, dialogGuard] {
        const auto c = chosen();
        // Checked again on click. The id is copied before the confirmation, so a refill while the
        // question is open cannot change which write is deleted.
        if (!c || !c->second || !dialogGuard) return;
        const qint64 id = c->first;
        auto ask = [](QPointer<OverlayDialog> dlg, Outbox* ob, qint64 id) -> QCoro::Task<void> {
            const bool yes = co_await dialogs::confirm(
                dlg, QStringLiteral("İşlem silinsin mi?"),
                QStringLiteral("Bu işlem sunucuya hiç gönderilmeyecek. Silmek istediğinize emin misiniz?"));
            // After the await the dialog may be gone; dlg is a QPointer, so sil runs only on a yes
            // with the dialog still alive.
            if (yes && dlg) ob->sil(id);
        };
        vura::spawn(ask(dialogGuard, &outbox, id));
    });
    QObject::connect(close, &QPushButton::clicked, d, &OverlayDialog::closeDialog);
    d->open();
    // Focus is set after open, so the keyboard starts on the retry button.
    retry->setFocus();
    return d;
}

} // namespace bekleyen_islemler
