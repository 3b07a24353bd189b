#include "bekleyen_islemler.h"

#include "format.h"
#include "outbox.h"
#include "widgets/overlay_dialog.h"

#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QTableWidget>
#include <QVBoxLayout>

using vura::outbox::Outbox;

namespace {

Outbox& resolve(Outbox* o) { return o ? *o : Outbox::instance(); }

const QString kAmber = QStringLiteral("#E08A00");
const QString kRed = QStringLiteral("#C62828");

} // namespace

BekleyenIslemGostergesi::BekleyenIslemGostergesi(QWidget* parent, Outbox* outbox)
    : QPushButton(parent), m_outbox(&resolve(outbox))
{
    setObjectName(QStringLiteral("bekleyenIslemButton"));
    setCursor(Qt::PointingHandCursor);
    // Reached by Tab, but a press never takes the focus from the scanner's field.
    setFocusPolicy(Qt::TabFocus);
    connect(m_outbox, &Outbox::changed, this, &BekleyenIslemGostergesi::refresh);
    connect(this, &QPushButton::clicked, this, [this] { bekleyen_islemler::listeyiAc(this, m_outbox); });
    refresh();
}

void BekleyenIslemGostergesi::refresh()
{
    const int failed = m_outbox->basarisiz();
    const int total = failed + m_outbox->bekleyen();
    setText(vura::outbox::metin::gosterge(total));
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
    const auto list = outbox.liste();
    table->setRowCount(int(list.size()));
    int row = 0;
    for (const auto& k : list) {
        const QString state = k.basarisiz ? QStringLiteral("Reddedildi")
                              : k.deneme > 0 ? QStringLiteral("Bekliyor (%1 deneme)").arg(k.deneme)
                                             : QStringLiteral("Bekliyor");
        const QStringList cells{k.urunAdi, k.islem, vura::fmt::doubleText(k.miktar),
                                k.zaman.isValid() ? k.zaman.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")) : QString(),
                                state, k.sonHata};
        for (int c = 0; c < cells.size(); ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            if (k.basarisiz) item->setForeground(QColor(kRed));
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
    auto* table = new QTableWidget(0, 6, d);
    table->setObjectName(QStringLiteral("bekleyenIslemlerTablo"));
    table->setHorizontalHeaderLabels({QStringLiteral("Ürün"), QStringLiteral("İşlem"), QStringLiteral("Miktar"),
                                      QStringLiteral("Zaman"), QStringLiteral("Durum"), QStringLiteral("Son hata")});
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table->horizontalHeader()->setStretchLastSection(true);
    table->setMinimumSize(1000, 360);
    auto* empty = new QLabel(QStringLiteral("Bekleyen işlem yok: hepsi sunucuya ulaştı."), d);
    empty->setObjectName(QStringLiteral("bekleyenBosText"));
    empty->setAlignment(Qt::AlignCenter);
    d->body()->addWidget(table);
    d->body()->addWidget(empty);

    QPointer<QTableWidget> guard(table);
    QPointer<QLabel> emptyGuard(empty);
    auto refresh = [guard, emptyGuard, &outbox] {
        if (!guard || !emptyGuard) return;
        tabloyuDoldur(guard, outbox);
        emptyGuard->setVisible(guard->rowCount() == 0);
        guard->setVisible(guard->rowCount() > 0);
    };
    refresh();
    QObject::connect(&outbox, &Outbox::changed, d, refresh);

    auto* retry = d->addButton(QStringLiteral("ŞİMDİ DENE"), QStringLiteral("simdiDeneButton"),
                               QColor(0x2E, 0x9D, 0x3A), Qt::white);
    auto* close = d->addButton(QStringLiteral("KAPAT"), QStringLiteral("bekleyenKapatButton"));
    QObject::connect(retry, &QPushButton::clicked, &outbox, [&outbox] { outbox.retryNow(); });
    QObject::connect(close, &QPushButton::clicked, d, &OverlayDialog::closeDialog);
    d->open();
    retry->setFocus();
    return d;
}

} // namespace bekleyen_islemler
